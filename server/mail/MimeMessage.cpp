/*
 * Builds the text of a mail message from a MimeMessage, header lines first, then the body and
 * attachments. buildMessage drives the rest: names and the subject pass through formatMailbox and
 * encodeHeaderText, file names through fileNameParam, and contents through base64Lines. Addresses
 * are written without encoding, so callers run isSafeAddress on them beforehand.
 */
#include "server/mail/MimeMessage.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QTimeZone>

namespace af::mail {

namespace {

// Control characters, CR and LF among them, fail here and end up inside base64, so they cannot
// break the header line. "=?" fails too, since a reader would take it for the start of an encoded
// word.
bool isPlainHeaderText(const QString& text) {
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e) return false;
    return !text.contains(QLatin1String("=?")) && text.size() <= 60;
}

// Random hex, for the Message-ID and the multipart boundary.
QByteArray randomHex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i) raw[i] = char(QRandomGenerator::system()->bounded(256));
    return raw.toHex();
}

// Base64 in lines of 76 characters, each ended by CR LF.
QByteArray base64Lines(const QByteArray& data) {
    const QByteArray b64 = data.toBase64();
    QByteArray out;
    // Counts two bytes of CR LF per line: 100 bytes of data make 136 characters, so 136 + 2 + 2
    // for two lines.
    out.reserve(b64.size() + b64.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < b64.size(); i += 76) out += b64.mid(i, 76) + "\r\n";
    return out;
}

// A MIME parameter value: quoted when it is plain ASCII, RFC 2231 (UTF-8''...) otherwise.
QByteArray fileNameParam(const QString& name) {
    bool plain = !name.isEmpty();
    // A quote or backslash sends the name to the encoded form, so the quoted one needs no escapes.
    for (QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e || c == u'"' || c == u'\\') plain = false;
    if (plain) return "filename=\"" + name.toLatin1() + "\"";
    // RFC 2231 continuations keep every header line short.
    const QByteArray enc = name.toUtf8().toPercentEncoding("!#$&+-.^_`|~");
    QByteArray out;
    int n = 0;
    for (qsizetype i = 0; i < enc.size();) {
        qsizetype len = qMin<qsizetype>(48, enc.size() - i);
        // Never cut a %XX triplet.
        if (i + len < enc.size()) {
            // A "%" here only starts a triplet, as a literal one is encoded as %25. A piece ending
            // in "%" gives back one character, one ending in "%C" two, and the next piece then
            // starts with the whole "%C3".
            if (enc.at(i + len - 1) == '%')
                len -= 1;
            else if (len >= 2 && enc.at(i + len - 2) == '%')
                len -= 2;
        }
        if (n > 0) out += ";\r\n ";
        // The pieces are numbered and the charset stands in the first alone:
        // filename*0*=UTF-8''..., then filename*1*=...
        out += "filename*" + QByteArray::number(n) + "*=" + (n == 0 ? "UTF-8''" : "") +
               enc.mid(i, len);
        i += len;
        ++n;
    }
    return out;
}

}  // namespace

bool isSafeAddress(const QString& address) {
    if (address.isEmpty() || address.size() > 254 || address.count(u'@') != 1) return false;
    const qsizetype at = address.indexOf(u'@');
    if (at == 0 || at == address.size() - 1) return false;
    for (QChar c : address) {
        const char16_t u = c.unicode();
        if (u <= 0x20 || u == 0x7f || u > 0x7e) return false;
        if (QStringView(u"<>()[]\\,;:\"").contains(c)) return false;
    }
    return true;
}

QByteArray encodeHeaderText(const QString& text) {
    if (isPlainHeaderText(text)) return text.toLatin1();
    // 39 bytes give 52 base64 characters: "=?UTF-8?B?" + 52 + "?=" is 64, so even the first
    // word after "Subject: " stays within 78 characters. A word never splits a character.
    QByteArray out;
    QByteArray chunk;
    auto flush = [&] {
        if (chunk.isEmpty()) return;
        if (!out.isEmpty()) out += "\r\n ";
        out += "=?UTF-8?B?" + chunk.toBase64() + "?=";
        chunk.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is taken as one, because its halves have no UTF-8 form of their own.
        qsizetype len = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray ch = text.mid(i, len).toUtf8();
        // With 38 bytes held, a two-byte "é" would make 40, so the word is closed first and the
        // "é" opens the next.
        if (chunk.size() + ch.size() > 39) flush();
        chunk += ch;
        i += len - 1;
    }
    flush();
    if (out.isEmpty())
        out =
            "=?UTF-8?B?"
            "?=";
    return out;
}

QByteArray formatMailbox(const Mailbox& m) {
    const QByteArray addr = "<" + m.address.toLatin1() + ">";
    const QString name = m.name.trimmed();
    if (name.isEmpty()) return addr;
    bool ascii = true;
    for (QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e) ascii = false;
    if (ascii && !name.contains(QLatin1String("=?"))) {
        QByteArray q = name.toLatin1();
        // Backslashes go first; the other way round, those put before quotes would be doubled.
        q.replace("\\", "\\\\").replace("\"", "\\\"");
        return "\"" + q + "\" " + addr;
    }
    return encodeHeaderText(name) + " " + addr;
}

QByteArray rfc5322Date(const QDateTime& dt) {
    const QLocale c = QLocale::c();
    const int offset = dt.offsetFromUtc();
    // The sign is written apart from the digits: -10800 seconds give 180 minutes and "-0300", and
    // -1800 still keeps its minus as "-0030".
    const int mins = qAbs(offset) / 60;
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offset < 0 ? QStringLiteral("-") : QStringLiteral("+"))
                             .arg(mins / 60, 2, 10, QLatin1Char('0'))
                             .arg(mins % 60, 2, 10, QLatin1Char('0'));
    return (c.toString(dt, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")) + zone).toLatin1();
}

QByteArray buildMessage(const MimeMessage& m) {
    const QDateTime date = m.date.isValid() ? m.date : QDateTime::currentDateTime();
    const QString domain = m.from.address.section(u'@', 1);
    QByteArray h;
    h += "Date: " + rfc5322Date(date) + "\r\n";
    h += "From: " + formatMailbox(m.from) + "\r\n";
    QByteArray to;
    for (const Mailbox& r : m.to) {
        if (!to.isEmpty()) to += ",\r\n ";
        to += formatMailbox(r);
    }
    h += "To: " + to + "\r\n";
    h += "Subject: " + encodeHeaderText(m.subject) + "\r\n";
    h += "Message-ID: <" + randomHex(16) + "@" + domain.toLatin1() + ">\r\n";
    h += "MIME-Version: 1.0\r\n";

    // Holds its own header lines and the blank line after them, so it can complete the main header
    // or stand as the first part of a multipart.
    const QByteArray textPart =
        "Content-Type: text/plain; charset=UTF-8\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n" +
        base64Lines(m.body.toUtf8());
    if (m.attachments.isEmpty()) return h + textPart;

    // Base64 has no "_", so no encoded line can match the boundary.
    const QByteArray boundary = "=_af_" + randomHex(12);
    h += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    h += "This is a multi-part message in MIME format.\r\n";
    h += "--" + boundary + "\r\n" + textPart;
    for (const Attachment& a : m.attachments) {
        h += "--" + boundary + "\r\n";
        h += "Content-Type: " + a.contentType + "\r\n";
        h += "Content-Transfer-Encoding: base64\r\n";
        h += "Content-Disposition: attachment;\r\n " + fileNameParam(a.fileName) + "\r\n\r\n";
        h += base64Lines(a.data);
    }
    h += "--" + boundary + "--\r\n";
    return h;
}

}  // namespace af::mail
