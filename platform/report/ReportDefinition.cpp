/*
 * Reads a report definition from a JSON file, checks it and fills a ReportDefinition.
 * readDefinition() loads the bytes and parseDefinition() parses them, then lets Reader walk the
 * root object. Reader stops at the first mistake by throwing Bad, which parseDefinition() catches
 * and turns into one Portuguese message with a false result, so Bad does not leave this code.
 * Columns must be read before groups and the grand total, whose totals are checked against them.
 * The list macros in the SQL texts are expanded during reading, so a finished definition holds the
 * expanded SQL.
 */
#include "platform/report/ReportDefinition.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QSet>

namespace af::report {

namespace {

// Compared exactly, case included; a definition with any other format text is refused.
const QString kFormat = QStringLiteral("af-report/1");

// With qualified set, one dot is allowed: TABELA.COLUNA passes, A.B.C does not. listMatchSql()
// puts accepted names into SQL text without quoting them, so widening these patterns changes what
// can appear there.
bool isName(const QString& s, bool qualified) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    static const QRegularExpression dotted(
        QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)?$"));
    return (qualified ? dotted : plain).match(s).hasMatch();
}

// Line and column (1-based) of a byte offset of the file.
QString lineColumn(const QByteArray& json, int offset) {
    int line = 1, col = 1;
    for (int i = 0; i < offset && i < json.size(); ++i) {
        if (json.at(i) == '\n') {
            ++line;
            col = 1;
        } else if ((json.at(i) & 0xC0) != 0x80) {
            // UTF-8 continuation bytes (binary 10xxxxxx) are skipped, so columns count characters:
            // "é" is the bytes C3 A9 and moves the column by one.
            ++col;
        }
    }
    return QStringLiteral("linha %1, coluna %2").arg(line).arg(col);
}

// The refusal of one member: thrown inside the reader, turned into the message.
struct Bad {
    // Full name of the member, such as columns[2].width, in the form the user can look up in the
    // file.
    QString point;
    QString what;
};

// Keeps no state. Its methods take a path that is either empty or ends in a dot, so that path +
// key is the full member name: "columns[2]." and "width" give columns[2].width.
class Reader {
  public:
    QString text(const QJsonObject& o, const QString& key, const QString& path, bool required) {
        const QJsonValue v = o.value(key);
        // Undefined means the member is absent. A JSON null is present and is refused below as not
        // being a text, while an empty text passes even when the member is required.
        if (v.isUndefined()) {
            if (required) throw Bad{path + key, QStringLiteral("membro obrigatório ausente")};
            return {};
        }
        if (!v.isString()) throw Bad{path + key, QStringLiteral("deve ser um texto")};
        return v.toString();
    }

    // A text or an array of lines.
    QString lines(const QJsonObject& o, const QString& key, const QString& path) {
        const QJsonValue v = o.value(key);
        if (v.isUndefined()) return {};
        if (v.isString()) return v.toString();
        if (!v.isArray())
            throw Bad{path + key, QStringLiteral("deve ser um texto ou uma lista de linhas")};
        QStringList out;
        const QJsonArray a = v.toArray();
        for (int i = 0; i < a.size(); ++i) {
            if (!a.at(i).isString())
                throw Bad{QStringLiteral("%1%2[%3]").arg(path, key).arg(i),
                          QStringLiteral("deve ser um texto")};
            out << a.at(i).toString();
        }
        // The newline keeps the words of neighbouring lines apart: ["SELECT A", "FROM T"] becomes
        // two lines of SQL, not "SELECT AFROM T". An empty list gives an empty text.
        return out.join(QLatin1Char('\n'));
    }

    // Catches misspelt optional members, which would otherwise count as absent and silently take
    // their defaults. Names are compared with case, so "Title" is refused where "title" is known.
    void onlyKnown(const QJsonObject& o, const QStringList& known, const QString& path) {
        for (auto it = o.begin(); it != o.end(); ++it)
            if (!known.contains(it.key()))
                throw Bad{path + it.key(), QStringLiteral("membro desconhecido")};
    }

    // Reads the columns to be totalled. def.columns must already be filled, because each name has
    // to match a column there; the names come back in upper case and in file order.
    QStringList fieldList(const QJsonObject& o, const QString& key, const QString& path,
                          const ReportDefinition& def) {
        const QJsonValue v = o.value(key);
        if (v.isUndefined()) return {};
        if (!v.isArray()) throw Bad{path + key, QStringLiteral("deve ser uma lista de campos")};
        QStringList out;
        const QJsonArray a = v.toArray();
        for (int i = 0; i < a.size(); ++i) {
            const QString p = QStringLiteral("%1%2[%3]").arg(path, key).arg(i);
            if (!a.at(i).isString()) throw Bad{p, QStringLiteral("deve ser um texto")};
            const QString f = a.at(i).toString().toUpper();
            const int c = def.columnIndex(f);
            if (c < 0) throw Bad{p, QStringLiteral("campo '%1' não é uma coluna").arg(f)};
            // Only integer and number columns can be totalled; a text or date column is refused
            // here instead of giving a meaningless sum later.
            const Format fmt = def.columns.at(c).format;
            if (fmt != Format::Integer && fmt != Format::Number)
                throw Bad{p, QStringLiteral("coluna '%1' não é numérica").arg(f)};
            out << f;
        }
        return out;
    }

    // Fills def step by step and throws at the first mistake, so after a throw def is half filled
    // and must be discarded.
    void read(const QJsonObject& root, ReportDefinition& def) {
        onlyKnown(
            root,
            {QStringLiteral("format"), QStringLiteral("code"), QStringLiteral("title"),
             QStringLiteral("orientation"), QStringLiteral("query"), QStringLiteral("columns"),
             QStringLiteral("groups"), QStringLiteral("grandTotal"), QStringLiteral("note")},
            {});
        const QString format = text(root, QStringLiteral("format"), {}, true);
        if (format != kFormat)
            throw Bad{
                QStringLiteral("format"),
                QStringLiteral("formato desconhecido '%1' (esperado '%2')").arg(format, kFormat)};
        // Trimmed before the test, so a code made of blanks alone is refused as empty.
        def.code = text(root, QStringLiteral("code"), {}, true).trimmed();
        if (def.code.isEmpty())
            throw Bad{QStringLiteral("code"), QStringLiteral("não pode ser vazio")};
        def.title = text(root, QStringLiteral("title"), {}, true);
        const QString orientation = text(root, QStringLiteral("orientation"), {}, false);
        if (orientation == QLatin1String("landscape"))
            def.landscape = true;
        else if (!orientation.isEmpty() && orientation != QLatin1String("portrait"))
            throw Bad{QStringLiteral("orientation"),
                      QStringLiteral("deve ser 'portrait' ou 'landscape'")};

        const QJsonValue q = root.value(QStringLiteral("query"));
        if (!q.isObject())
            throw Bad{QStringLiteral("query"),
                      QStringLiteral("membro obrigatório ausente ou não é um objeto")};
        const QJsonObject qo = q.toObject();
        onlyKnown(qo,
                  {QStringLiteral("SQL"), QStringLiteral("SQL_IB"), QStringLiteral("SQL_ORACLE"),
                   QStringLiteral("SQL_MSSQL")},
                  QStringLiteral("query."));
        // SQL is the one mandatory text. The three others may be missing and then stay empty,
        // which is not an error at this point.
        def.sql = lines(qo, QStringLiteral("SQL"), QStringLiteral("query."));
        def.sqlIb = lines(qo, QStringLiteral("SQL_IB"), QStringLiteral("query."));
        def.sqlOracle = lines(qo, QStringLiteral("SQL_ORACLE"), QStringLiteral("query."));
        def.sqlMssql = lines(qo, QStringLiteral("SQL_MSSQL"), QStringLiteral("query."));
        if (def.sql.trimmed().isEmpty())
            throw Bad{QStringLiteral("query.SQL"), QStringLiteral("consulta vazia")};
        // Holds pointers into def, so the loop below rewrites the texts in place. The name beside
        // each pointer serves the message, for example query.SQL_IB.
        const std::pair<QString*, const char*> texts[] = {{&def.sql, "SQL"},
                                                          {&def.sqlIb, "SQL_IB"},
                                                          {&def.sqlOracle, "SQL_ORACLE"},
                                                          {&def.sqlMssql, "SQL_MSSQL"}};
        for (const auto& [sql, name] : texts) {
            QString why;
            // An empty text contains no macro and passes unchanged, so absent variants need no
            // test of their own.
            if (!expandListMacros(*sql, &why))
                throw Bad{QStringLiteral("query.") + QLatin1String(name), why};
        }

        const QJsonValue cols = root.value(QStringLiteral("columns"));
        if (!cols.isArray() || cols.toArray().isEmpty())
            throw Bad{QStringLiteral("columns"),
                      QStringLiteral("deve ser uma lista não vazia de colunas")};
        const QJsonArray ca = cols.toArray();
        // Holds upper-case names: "Total" and "TOTAL" are the same column and the second is
        // refused. columnIndex() ignores case too and could reach only the first of them.
        QSet<QString> seen;
        for (int i = 0; i < ca.size(); ++i) {
            const QString p = QStringLiteral("columns[%1].").arg(i);
            // chopped(1) removes the trailing dot, since the fault lies in the element and not in
            // one of its members: "columns[2]." becomes columns[2].
            if (!ca.at(i).isObject()) throw Bad{p.chopped(1), QStringLiteral("deve ser um objeto")};
            const QJsonObject co = ca.at(i).toObject();
            onlyKnown(
                co,
                {QStringLiteral("field"), QStringLiteral("title"), QStringLiteral("width"),
                 QStringLiteral("align"), QStringLiteral("format"), QStringLiteral("decimals")},
                p);
            Column c;
            c.field = text(co, QStringLiteral("field"), p, true).toUpper();
            if (!isName(c.field, false))
                throw Bad{p + QStringLiteral("field"), QStringLiteral("nome de campo inválido")};
            if (seen.contains(c.field))
                throw Bad{p + QStringLiteral("field"), QStringLiteral("campo repetido")};
            seen.insert(c.field);
            c.title = text(co, QStringLiteral("title"), p, true);
            const QJsonValue w = co.value(QStringLiteral("width"));
            if (!w.isUndefined()) {
                // Zero is refused and 1000 is accepted. Without the member, the column keeps the
                // width that Column starts with.
                if (!w.isDouble() || w.toDouble() <= 0 || w.toDouble() > 1000)
                    throw Bad{p + QStringLiteral("width"),
                              QStringLiteral("deve ser um número entre 0 e 1000")};
                c.width = w.toDouble();
            }
            const QString align = text(co, QStringLiteral("align"), p, false);
            if (align == QLatin1String("right"))
                c.align = Align::Right;
            else if (align == QLatin1String("center"))
                c.align = Align::Center;
            else if (!align.isEmpty() && align != QLatin1String("left"))
                throw Bad{p + QStringLiteral("align"),
                          QStringLiteral("alinhamento desconhecido '%1'").arg(align)};
            const QString fmt = text(co, QStringLiteral("format"), p, false);
            static const QList<std::pair<QString, Format>> formats = {
                {QStringLiteral("text"), Format::Text},
                {QStringLiteral("integer"), Format::Integer},
                {QStringLiteral("number"), Format::Number},
                {QStringLiteral("date"), Format::Date},
                {QStringLiteral("datetime"), Format::DateTime}};
            // A missing format counts as known and leaves the default of Column in place; only a
            // text that matches no entry is refused.
            bool known = fmt.isEmpty();
            for (const auto& [name, f] : formats)
                if (fmt == name) {
                    c.format = f;
                    known = true;
                }
            if (!known)
                throw Bad{p + QStringLiteral("format"),
                          QStringLiteral("formato desconhecido '%1'").arg(fmt)};
            const QJsonValue d = co.value(QStringLiteral("decimals"));
            if (!d.isUndefined()) {
                // toInt() gives 0 for a number that is not whole, so 2.5 compares as 2.5 against 0
                // and is refused, while 2.0 passes as 2.
                if (!d.isDouble() || d.toDouble() != double(d.toInt()) || d.toInt() < 0 ||
                    d.toInt() > 10)
                    throw Bad{p + QStringLiteral("decimals"),
                              QStringLiteral("deve ser um inteiro de 0 a 10")};
                c.decimals = d.toInt();
            }
            def.columns << c;
        }

        const QJsonValue groups = root.value(QStringLiteral("groups"));
        if (!groups.isUndefined()) {
            if (!groups.isArray())
                throw Bad{QStringLiteral("groups"), QStringLiteral("deve ser uma lista")};
            const QJsonArray ga = groups.toArray();
            for (int i = 0; i < ga.size(); ++i) {
                const QString p = QStringLiteral("groups[%1].").arg(i);
                if (!ga.at(i).isObject())
                    throw Bad{p.chopped(1), QStringLiteral("deve ser um objeto")};
                const QJsonObject go = ga.at(i).toObject();
                onlyKnown(go,
                          {QStringLiteral("field"), QStringLiteral("header"),
                           QStringLiteral("totalLabel"), QStringLiteral("totals")},
                          p);
                Group g;
                // Checked for its form only, not against the columns, so a group can name a field
                // that has no column. Totals are stricter and go through fieldList().
                g.field = text(go, QStringLiteral("field"), p, true).toUpper();
                if (!isName(g.field, false))
                    throw Bad{p + QStringLiteral("field"),
                              QStringLiteral("nome de campo inválido")};
                g.header = text(go, QStringLiteral("header"), p, false);
                g.totalLabel = text(go, QStringLiteral("totalLabel"), p, false);
                g.totals = fieldList(go, QStringLiteral("totals"), p, def);
                // Groups keep the order of the file.
                def.groups << g;
            }
        }
        const QJsonValue grand = root.value(QStringLiteral("grandTotal"));
        if (!grand.isUndefined()) {
            if (!grand.isObject())
                throw Bad{QStringLiteral("grandTotal"), QStringLiteral("deve ser um objeto")};
            const QJsonObject go = grand.toObject();
            onlyKnown(go, {QStringLiteral("label"), QStringLiteral("totals")},
                      QStringLiteral("grandTotal."));
            // Set by the mere presence of the object. Its label is then required, but the totals
            // may be missing and leave an empty list.
            def.hasGrandTotal = true;
            def.grandTotalLabel =
                text(go, QStringLiteral("label"), QStringLiteral("grandTotal."), true);
            def.grandTotals =
                fieldList(go, QStringLiteral("totals"), QStringLiteral("grandTotal."), def);
        }
    }
};

}  // namespace

// Ignores case and returns the first match, or -1 when there is none.
int ReportDefinition::columnIndex(const QString& field) const {
    for (int i = 0; i < columns.size(); ++i)
        if (columns.at(i).field.compare(field, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// Builds a condition on a list parameter that holds 'T' for everything or values set between
// underscores. With "_12_15_" a column value of 12 matches through "_12_", and 1 does not, since
// "_1_" is not in the text. The underscores are escaped because LIKE reads a bare one as any
// character. An invalid name gives an empty string, which expandListMacros() takes as failure.
QString listMatchSql(const QString& param, const QString& column) {
    if (!isName(param, false) || !isName(column, true)) return {};
    return QStringLiteral("(:%1 = 'T' OR :%1 LIKE '%\\_' || %2 || '\\_%' ESCAPE '\\')")
        .arg(param, column);
}

// Replaces each @list(parameter, column) by the condition from listMatchSql(). The new text is
// built in out and assigned at the end, so a refused text leaves sql as it was.
bool expandListMacros(QString& sql, QString* error) {
    static const QRegularExpression macro(QStringLiteral("@list\\(([^)]*)\\)"));
    QString out;
    // End of the last macro handled: text from here up to the next macro is still to be copied.
    qsizetype last = 0;
    auto it = macro.globalMatch(sql);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QStringList args = m.captured(1).split(QLatin1Char(','));
        // Exactly two arguments are accepted, with blanks around them ignored; any other number
        // takes the same path to the error as an invalid name.
        const QString expanded =
            args.size() == 2 ? listMatchSql(args.at(0).trimmed(), args.at(1).trimmed()) : QString();
        if (expanded.isEmpty()) {
            if (error)
                *error = QStringLiteral("@list(%1) deve ser @list(L_PARAMETRO, TABELA.COLUNA)")
                             .arg(m.captured(1));
            return false;
        }
        out += QStringView(sql).mid(last, m.capturedStart() - last);
        out += expanded;
        last = m.capturedEnd();
    }
    if (sql.contains(QLatin1String("@list")) && last == 0) {
        if (error) *error = QStringLiteral("@list sem parênteses fechados");
        return false;
    }
    // Copies what follows the last macro. Without macros, last is 0 and this is the whole text.
    out += QStringView(sql).mid(last);
    sql = out;
    return true;
}

bool parseDefinition(const QByteArray& json, const QString& file, ReportDefinition* out,
                     QString* error) {
    // Gives false in every case so that callers can return it directly; error may be null when the
    // caller wants no message.
    auto refuse = [&](const QString& point, const QString& what) {
        if (error)
            *error = QStringLiteral("Definição de relatório inválida em '%1', %2: %3.")
                         .arg(file, point, what);
        return false;
    };
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    // The parser reports a byte offset, which lineColumn() turns into a position an editor can
    // show.
    if (pe.error != QJsonParseError::NoError)
        return refuse(lineColumn(json, pe.offset), pe.errorString());
    if (!doc.isObject())
        return refuse(QStringLiteral("linha 1, coluna 1"),
                      QStringLiteral("o arquivo deve conter um objeto JSON"));
    // Filled apart from *out, which is assigned only after everything has passed. A caller's
    // definition therefore survives a failed parse.
    ReportDefinition def;
    def.file = file;
    try {
        Reader().read(doc.object(), def);
    } catch (const Bad& bad) {
        // The point is empty when the root has an unknown member whose name is the empty string;
        // the message then names the root.
        return refuse(bad.point.isEmpty() ? QStringLiteral("raiz") : bad.point, bad.what);
    }
    *out = std::move(def);
    return true;
}

bool readDefinition(const QString& file, ReportDefinition* out, QString* error) {
    QFile f(file);
    // Opened without text translation, so the offsets of the parser stay those of the bytes in the
    // file.
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Não foi possível ler a definição de relatório '%1': %2.")
                         .arg(file, f.errorString());
        return false;
    }
    // Definitions are small; a huge file is not one of ours.
    if (f.size() > 4 * 1024 * 1024) {
        // Tested before readAll(), so an oversized file is not loaded. Exactly 4,194,304 bytes are
        // still accepted.
        if (error)
            *error = QStringLiteral(
                         "Definição de relatório inválida em '%1', raiz: arquivo grande demais.")
                         .arg(file);
        return false;
    }
    return parseDefinition(f.readAll(), file, out, error);
}

}  // namespace af::report
