// Report titles in the workstation's language, from the translation database: the settings
// section "Tradutor" names a Qt SQL driver ("driver", default QSQLITE) and its "SERVER NAME"
// (a SQLite file, or a PostgreSQL database with "host" and "port"); "USER NAME" and
// "PASSWORD" are its log-in, which is never shown or logged. Any trouble leaves the title
// as it is, silently.
#include "reports/Cli_cmp07602.h"

#include "platform/framework/Framework.h"

#include <QAtomicInt>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace Cli_cmp07602 {

namespace {

const QString kPadrao = QStringLiteral("PORTUGUES_PADRAO");

QString tradutor(const char* key) {
    return af::Framework::instance()
        .setting(QStringLiteral("Tradutor/") + QLatin1String(key))
        .toString();
}

// The file name without its extension, for "/" and "\" paths alike.
QString baseNameOf(const QString& path) {
    const qsizetype slash =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    QString name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) name.truncate(dot);
    return name.trimmed();
}

}  // namespace

QString RetornaIdioma() {
    if (!af::Framework::installed()) return kPadrao;
    const QString language = baseNameOf(tradutor("SERVER NAME"));
    return language.isEmpty() ? kPadrao : language;
}

QString TfrmSalvarRelatorio::LoadReportTitleMTS(const QString& programa, const QString& titulo) {
    if (RetornaIdioma().toUpper() == kPadrao) return titulo;

    static QAtomicInt serial;
    const QString connection = QStringLiteral("DbTrad-%1").arg(serial.fetchAndAddRelaxed(1));
    QString result = titulo;
    {
        const QString driver =
            tradutor("driver").isEmpty() ? QStringLiteral("QSQLITE") : tradutor("driver");
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, connection);
        db.setDatabaseName(tradutor("SERVER NAME"));
        if (driver == QLatin1String("QSQLITE")) {
            // Read-only: a missing file is not created.
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        } else {
            if (!tradutor("host").isEmpty()) db.setHostName(tradutor("host"));
            if (!tradutor("port").isEmpty()) db.setPort(tradutor("port").toInt());
        }
        db.setUserName(tradutor("USER NAME"));
        db.setPassword(tradutor("PASSWORD"));
        if (db.isValid() && db.open()) {
            {
                QSqlQuery q(db);
                q.setForwardOnly(true);
                if (q.prepare(
                        QStringLiteral("SELECT * FROM PROPRIED WHERE CDPROGRAMA = :PROGRAMA  AND "
                                       "NMCOMPONENTE = :COMPONENTE ORDER BY NMCOMPONENTE, "
                                       "NMPROPRIEDADE, NRVALORPROP"))) {
                    q.bindValue(QStringLiteral(":PROGRAMA"), programa.toUpper());
                    q.bindValue(QStringLiteral(":COMPONENTE"),
                                QStringLiteral("TDesignQuickReport"));
                    // Only the first row counts; a case-only difference is no match.
                    if (q.exec() && q.next() &&
                        q.record().indexOf(QStringLiteral("STAGRVALPROP")) >= 0 &&
                        q.value(QStringLiteral("STAGRVALPROP")).toString() == titulo)
                        result = q.value(QStringLiteral("STVALORPROP")).toString();
                }
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return result;
}

}  // namespace Cli_cmp07602
