#pragma once
// The FTP area: the server's directory of exported AF documents, served to the workstations
// by a read-only FTP account. The access text names that account; its password is read from
// a file of its own (a secret: never logged, never on a command line).

#include <QString>

#include <optional>

namespace af::server {

struct FtpArea {
    QString directory;  // local directory of the documents
    QString address;    // host or host:port the workstations reach
    QString login;
    QString password;
    QString path = QStringLiteral("/");  // the area's directory as the FTP account sees it
};

// Set once by main before the server serves; nullopt: no FTP area configured.
void setFtpArea(std::optional<FtpArea> area);
std::optional<FtpArea> ftpArea();

// Reads the password file (first line). nullopt with *error when it cannot be read or the
// password cannot stand in an access text.
std::optional<QString> readFtpPassword(const QString& file, QString* error);

// "Address=..&Login=..&Password=..&Path=.." (a secret: never logged).
QString ftpAccessText(const FtpArea& area);

// A name fit for a file of the area: letters, digits, "_" and "-" only (others become "_"),
// at most 100 characters, never empty.
QString safeFileComponent(const QString& text);

}  // namespace af::server
