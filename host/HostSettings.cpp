/*
 * Keeps the settings as one flat map from "group/key" to a QVariant and fills it in layers: the
 * constructor puts in the defaults, load() lays the file's values over them and set() lays a
 * single value over both. The later write wins, so load() has to run before the set() calls that
 * are to override the file. load() parses the file into a map of its own and hands it to
 * checkValues() only after the last line; checkValues() then judges value by value. Failures
 * become texts in problems_, not exceptions or return values.
 */
#include "host/HostSettings.h"

#include "platform/framework/Framework.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

#include <optional>

namespace afhost {

namespace {

// An empty optional tells "not readable as a flag" apart from a plain false, so that checkValues()
// can report it. " Sim " gives true, "2" gives nothing.
std::optional<bool> parseFlag(const QString& raw) {
    const QString s = raw.trimmed().toLower();
    if (s == u"true" || s == u"1" || s == u"s" || s == u"sim" || s == u"yes") return true;
    if (s == u"false" || s == u"0" || s == u"n" || s == u"nao" || s == u"não" || s == u"no")
        return false;
    return std::nullopt;
}

// Both bounds are allowed values. toInt() clears ok for empty text, trailing characters and
// numbers too big for an int, so "80x" is refused there and "65536" by a max of 65535.
std::optional<int> parseInt(const QString& raw, int min, int max) {
    bool ok = false;
    const int v = raw.trimmed().toInt(&ok);
    if (!ok || v < min || v > max) return std::nullopt;
    return v;
}

}  // namespace

HostSettings::HostSettings(const QString& moduleDir) {
    defaults_ = {
        {QStringLiteral("server/host"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("server/port"), 8080},
        {QStringLiteral("server/timeoutMs"), 30000},
        {QStringLiteral("database/driver"), QStringLiteral("QSQLITE")},
        {QStringLiteral("module/path"), QDir(moduleDir.isEmpty() ? QStringLiteral(".") : moduleDir)
                                            .filePath(QStringLiteral("libcmp07600.so"))},
        {QStringLiteral("module/ModuFili"), false},
        {QStringLiteral("module/ModuloAtiv"), af::kModuloCompras},
    };
    // defaults_ is left as it is from here on, because checkValues() quotes the default in its
    // problem text after values_ may have changed.
    values_ = defaults_;
}

QString HostSettings::defaultFile() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(base).filePath(QStringLiteral("af-approval/af-host.ini"));
}

void HostSettings::load(const QString& file) {
    // Set before the first early return, so file() names the file asked for even when it could not
    // be read, and checkValues() can quote it.
    file_ = file;
    if (!QFileInfo::exists(file)) {
        problems_ << QStringLiteral(
                         "Arquivo de configurações não encontrado: %1. "
                         "Usando os valores padrão.")
                         .arg(file);
        return;
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        problems_ << QStringLiteral(
                         "Não foi possível ler o arquivo de configurações %1 (%2). "
                         "Usando os valores padrão.")
                         .arg(file, f.errorString());
        return;
    }
    // A whole file or nothing: a half-read file would mix its values with defaults
    // without the operator knowing which.
    QVariantMap read;
    QString group;
    QTextStream in(&f);
    int lineNo = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        // Counted before blank lines and comments are skipped, so the number in a problem text
        // matches the line an editor shows.
        ++lineNo;
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) {
            // The size test refuses "[]". A "[ ]" gets past it but trims to an empty group, and
            // then the next key line is refused below.
            if (!line.endsWith(u']') || line.size() < 3) {
                problems_ << QStringLiteral(
                                 "O arquivo de configurações %1 está malformado "
                                 "(linha %2: \"%3\"). Usando os valores padrão.")
                                 .arg(file)
                                 .arg(lineNo)
                                 .arg(line);
                return;
            }
            group = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        // The first '=' splits the line, so a value may contain more of them: "name=a=b" gives the
        // value "a=b". A line without '=' or starting with it has no key and ends the reading.
        const qsizetype eq = line.indexOf(u'=');
        const QString key = eq > 0 ? line.left(eq).trimmed() : QString();
        if (key.isEmpty() || group.isEmpty()) {
            problems_ << QStringLiteral(
                             "O arquivo de configurações %1 está malformado "
                             "(linha %2: \"%3\"). Usando os valores padrão.")
                             .arg(file)
                             .arg(lineNo)
                             .arg(line);
            return;
        }
        QString value = line.mid(eq + 1).trimmed();
        // One pair of quotes is taken off after trimming, which lets a value keep blanks at its
        // ends. The size test stops a lone quote from counting as both the opening and the closing
        // one.
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        // A key given twice keeps its last value.
        read.insert(group + u'/' + key, value);
    }
    checkValues(read);
}

void HostSettings::checkValues(const QVariantMap& fromFile) {
    for (auto it = fromFile.cbegin(); it != fromFile.cend(); ++it) {
        const QString& key = it.key();
        const QString raw = it.value().toString();
        QVariant accepted = raw;
        if (key == u"server/port") {
            if (auto v = parseInt(raw, 1, 65535))
                accepted = *v;
            else
                accepted = {};
        } else if (key == u"server/timeoutMs") {
            if (auto v = parseInt(raw, 1, 3600000))
                accepted = *v;
            else
                accepted = {};
        } else if (key == u"module/ModuloAtiv") {
            if (auto v = parseInt(raw, 0, 9999))
                accepted = *v;
            else
                accepted = {};
        } else if (key == u"module/ModuFili") {
            if (auto v = parseFlag(raw))
                accepted = *v;
            else
                accepted = {};
        } else if (key == u"database/password") {
            // Kept for the read-only query role; never shown in a message.
            values_.insert(key, raw);
            continue;
        }
        // An invalid QVariant marks a refused value; the entry in values_ then stays untouched.
        // With "port=0" the text names 8080 as the default and the other keys are still taken.
        if (!accepted.isValid()) {
            problems_ << QStringLiteral(
                             "Valor inválido para %1 no arquivo de configurações %2: "
                             "\"%3\". Usando o valor padrão %4.")
                             .arg(key, file_, raw, defaults_.value(key).toString());
            continue;
        }
        values_.insert(key, accepted);
    }
}

void HostSettings::set(const QString& key, const QVariant& value) {
    values_.insert(key, value);
}

QVariant HostSettings::value(const QString& key, const QVariant& def) const {
    return values_.value(key, def);
}

// Defaults and checked file values are real booleans, but set() stores what it is given, so text
// such as "sim" is parsed here. A missing key or unreadable text counts as false.
bool HostSettings::flag(const QString& key) const {
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    return parseFlag(v.toString()).value_or(false);
}

}  // namespace afhost
