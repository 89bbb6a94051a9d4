#include "platform/dataset/EditMask.h"

#include <QStringList>

namespace af {

namespace {

// Positions of the editor form that take a typed character.
bool isInput(QChar c) {
    return QStringLiteral("AaNnXx90Dd#HhBbLl").contains(c);
}
// Case and blank markers that take no position.
bool isMarker(QChar c) {
    return c == u'<' || c == u'>' || c == u'!';
}

// The picture of the form with the literal flag in the editor form: its required and optional
// digits are the other way round, and its '!' (trim the blanks) has no place there.
QString toEditorPicture(const QString& picture) {
    QString out;
    for (qsizetype i = 0; i < picture.size(); ++i) {
        const QChar c = picture.at(i);
        if (c == u'\\' && i + 1 < picture.size()) {
            out += c;
            out += picture.at(++i);
        } else if (c == u'0') {
            out += u'9';
        } else if (c == u'9') {
            out += u'0';
        } else if (c == u'!') {
            continue;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

EditMaskSpec parseEditMask(const QString& mask) {
    EditMaskSpec spec;
    const QStringList parts = mask.split(QLatin1Char(';'));
    if (parts.isEmpty() || parts.front().isEmpty()) return spec;
    if (parts.size() >= 3) {
        spec.picture = toEditorPicture(parts.at(0));
        spec.saveLiterals = parts.at(1).trimmed() != QLatin1String("0");
        if (!parts.at(2).isEmpty()) spec.blank = parts.at(2).front();
    } else {
        spec.picture = parts.at(0);
        if (parts.size() == 2 && !parts.at(1).isEmpty()) spec.blank = parts.at(1).front();
    }
    return spec;
}

QString EditMaskSpec::inputMask() const {
    return picture.isEmpty() ? QString() : picture + QLatin1Char(';') + blank;
}

QString EditMaskSpec::format(const QString& value) const {
    if (picture.isEmpty() || value.isEmpty()) return value;
    QString out;
    qsizetype next = 0;
    for (qsizetype i = 0; i < picture.size() && next < value.size(); ++i) {
        const QChar c = picture.at(i);
        if (c == u'\\' && i + 1 < picture.size())
            out += picture.at(++i);
        else if (isInput(c))
            out += value.at(next++);
        else if (!isMarker(c))
            out += c;
    }
    return out + value.mid(next);
}

QString EditMaskSpec::strip(const QString& typed) const {
    if (picture.isEmpty()) return typed;
    QString out;
    qsizetype pos = 0;
    for (qsizetype i = 0; i < picture.size() && pos < typed.size(); ++i) {
        const QChar c = picture.at(i);
        QChar literal;
        if (c == u'\\' && i + 1 < picture.size()) {
            literal = picture.at(++i);
        } else if (isInput(c)) {
            const QChar t = typed.at(pos++);
            if (t != blank && t != u' ') out += t;
            continue;
        } else if (isMarker(c)) {
            continue;
        } else {
            literal = c;
        }
        // A literal typed in its place is dropped; a value typed without literals keeps going.
        if (typed.at(pos) == literal) ++pos;
    }
    return out + typed.mid(pos);
}

}  // namespace af
