#pragma once
// The host's FTP client on libcurl: log-in, binary (or ASCII) download into a local file
// written through a temporary file, optional explicit FTPS (AUTH TLS, certificate checked).
// The password is kept only for the session and wiped when it ends; it is never logged.

#include "platform/framework/Framework.h"

#include <QString>

namespace afhost {

class CurlFtpClient : public af::FtpClient {
  public:
    struct Options {
        bool tls = false;  // explicit FTPS, required for control and data
        QString caFile;    // certificates trusted for FTPS (empty: the system's)
        long connectTimeoutS = 10;
        long transferTimeoutS = 120;
    };
    CurlFtpClient();
    explicit CurlFtpClient(Options options);
    ~CurlFtpClient() override;

    bool connectTo(const QString& host, int port, const QString& user,
                   const QString& password) override;
    bool connected() const override { return connected_; }
    void setTransferType(TransferType t) override { type_ = t; }
    bool get(const QString& remote, const QString& localFile, bool overwrite) override;
    bool put(const QString& localFile, const QString& remote) override;
    bool list(const QString& remoteDir, QStringList& names) override;
    void disconnect() override;
    QString error() const override { return error_; }

  private:
    // ftp://host:port/ + the path's segments percent-encoded (an absolute path from the root).
    QByteArray url(const QString& path) const;
    bool perform(const QByteArray& url, void* sink, bool dirList);

    Options options_;
    void* curl_ = nullptr;  // CURL*, kept between calls so the connection is reused
    QString host_;
    int port_ = 21;
    QByteArray user_;
    QByteArray password_;
    bool connected_ = false;
    TransferType type_ = TransferType::Binary;
    QString error_;
};

}  // namespace afhost
