#pragma once
// The CBOR writer of packets and replies: definite-length items appended straight to a
// byte array. A reply of 10,000 rows is some 300,000 small items, and writing each one
// through a QIODevice (as QCborStreamWriter does) cost more than building the rows.
// The bytes are those QCborStreamWriter writes: shortest heads, doubles as 64-bit floats.

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstring>
#include <utility>

namespace af {

class CborWriter {
  public:
    CborWriter() = default;
    CborWriter(const CborWriter&) = delete;
    CborWriter& operator=(const CborWriter&) = delete;

    // The bytes written so far; the writer is empty afterwards.
    QByteArray take() {
        out_.resize(len_);
        len_ = 0;
        return std::exchange(out_, QByteArray());
    }

    void startArray(quint64 count) { head(4, count); }
    void startMap(quint64 count) { head(5, count); }
    void appendNull() { byte(0xf6); }
    void append(bool b) { byte(b ? 0xf5 : 0xf4); }
    void append(qint64 n) {
        if (n >= 0)
            head(0, quint64(n));
        else
            head(1, quint64(-1 - n));
    }
    void append(double d) {
        quint64 bits;
        std::memcpy(&bits, &d, sizeof bits);
        char* p = room(9);
        *p++ = char(0xfb);
        for (int s = 56; s >= 0; s -= 8) *p++ = char(bits >> s);
        len_ += 9;
    }
    // UTF-8 bytes of a text.
    void appendText(const char* utf8, qsizetype len) {
        head(3, quint64(len));
        std::memcpy(room(len), utf8, size_t(len));
        len_ += len;
    }
    void appendText(QLatin1StringView ascii) { appendText(ascii.data(), ascii.size()); }
    void appendText(const QString& s) {
        // Texts are mostly ASCII: written straight from the UTF-16 without a UTF-8 copy.
        const qsizetype n = s.size();
        const ushort* u = s.utf16();
        qsizetype i = 0;
        while (i < n && u[i] < 0x80) ++i;
        if (i < n) {
            const QByteArray utf8 = s.toUtf8();
            appendText(utf8.constData(), utf8.size());
            return;
        }
        head(3, quint64(n));
        char* p = room(n);
        for (qsizetype k = 0; k < n; ++k) p[k] = char(u[k]);
        len_ += n;
    }
    // One complete item already encoded.
    void appendRaw(const QByteArray& item) {
        std::memcpy(room(item.size()), item.constData(), size_t(item.size()));
        len_ += item.size();
    }

  private:
    // Space for n more bytes at the end; the array grows by doubling and is cut to the
    // written length at the end.
    char* room(qsizetype n) {
        if (len_ + n > out_.size())
            out_.resize(std::max<qsizetype>(2 * out_.size(), len_ + n + 256));
        return out_.data() + len_;
    }
    void byte(int b) {
        *room(1) = char(b);
        ++len_;
    }
    void head(int major, quint64 v) {
        char* p = room(9);
        const char m = char(major << 5);
        int n;
        if (v < 24) {
            *p = char(m | char(v));
            n = 1;
        } else if (v <= 0xff) {
            p[0] = char(m | 24);
            p[1] = char(v);
            n = 2;
        } else if (v <= 0xffff) {
            p[0] = char(m | 25);
            p[1] = char(v >> 8);
            p[2] = char(v);
            n = 3;
        } else if (v <= 0xffffffffull) {
            p[0] = char(m | 26);
            for (int i = 0; i < 4; ++i) p[1 + i] = char(v >> (24 - 8 * i));
            n = 5;
        } else {
            p[0] = char(m | 27);
            for (int i = 0; i < 8; ++i) p[1 + i] = char(v >> (56 - 8 * i));
            n = 9;
        }
        len_ += n;
    }

    QByteArray out_;
    qsizetype len_ = 0;
};

}  // namespace af
