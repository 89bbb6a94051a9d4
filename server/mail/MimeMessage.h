#pragma once
// An Internet message a real mail client shows right: UTF-8 subject and display names as
// encoded words, a UTF-8 text body sent in base64 (so its CR LF breaks arrive as they are),
// Date and Message-ID headers, and base64 attachments in a multipart/mixed body.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace af::mail {

struct Mailbox {
    QString name;     // display name, may be empty
    QString address;  // local@domain
};

struct Attachment {
    QString fileName;
    QByteArray contentType = "application/octet-stream";
    QByteArray data;
};

struct MimeMessage {
    Mailbox from;
    QList<Mailbox> to;
    QString subject;
    QString body;
    QList<Attachment> attachments;
    QDateTime date;  // invalid: now
};

// True for an address that can stand in a header and an SMTP envelope as it is: one "@",
// no blanks, controls, brackets, quotes, commas or semicolons.
bool isSafeAddress(const QString& address);

// RFC 2047 encoded words ("=?UTF-8?B?...?=", each at most 75 characters, folded with CR LF
// and a blank) for a header text; plain ASCII without specials stays as it is.
QByteArray encodeHeaderText(const QString& text);

// "Name <address>" with the name encoded or quoted as needed.
QByteArray formatMailbox(const Mailbox& m);

// The date as RFC 5322 writes it ("Fri, 18 Dec 2026 19:20:15 -0300").
QByteArray rfc5322Date(const QDateTime& dt);

// The whole message with CR LF line ends. The addresses must pass isSafeAddress.
QByteArray buildMessage(const MimeMessage& m);

}  // namespace af::mail
