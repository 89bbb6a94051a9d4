#include "server/store/Migrations.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <vector>

namespace af::store {

namespace {

// One DDL text for both databases: SQLite takes these type names with the right affinity.
// Date-times are TIMESTAMP (PostgreSQL) / "yyyy-MM-dd HH:mm:ss" text (SQLite).
const char* const kSchema1[] = {
    // Reference data.
    "CREATE TABLE FILIAL ("
    " CDFILIAL VARCHAR(4) NOT NULL PRIMARY KEY,"
    " NMFILIAL VARCHAR(30) NOT NULL,"
    " CDFILCENTCMP VARCHAR(4),"  // central purchasing branch; empty: the branch itself
    " DSEMAILFILIAL VARCHAR(100),"
    " DSSMTPFILIAL VARCHAR(100),"
    " NRPORTASMTP INTEGER,"
    " DSLOGINSMTP VARCHAR(100),"
    " IDUTSSLEMAIL CHAR(1) DEFAULT 'N',"
    " IDUTTLSEMAIL CHAR(1) DEFAULT 'N')",
    "CREATE TABLE GRUPFILI ("
    " CDGRUPFILI VARCHAR(10) NOT NULL PRIMARY KEY,"
    " NMGRUPFILI VARCHAR(40) NOT NULL)",
    "CREATE TABLE FILIGRUPFILI ("
    " CDGRUPFILI VARCHAR(10) NOT NULL REFERENCES GRUPFILI(CDGRUPFILI),"
    " CDFILIAL VARCHAR(4) NOT NULL REFERENCES FILIAL(CDFILIAL),"
    " PRIMARY KEY (CDGRUPFILI, CDFILIAL))",
    "CREATE TABLE OPERADOR ("
    " CDOPERADOR VARCHAR(12) NOT NULL PRIMARY KEY,"
    " NMOPERADOR VARCHAR(40) NOT NULL,"
    " DSEMAILOPER VARCHAR(100),"
    " CDSENEMAILOP VARCHAR(100),"  // kept for the queries that name it; never holds a clear
                                   // password
    " CDFILIAL VARCHAR(4) REFERENCES FILIAL(CDFILIAL))",
    // Log-in secrets live apart from OPERADOR so a read-only role can be kept away from them.
    "CREATE TABLE OPERSENHA ("
    " CDOPERADOR VARCHAR(12) NOT NULL PRIMARY KEY REFERENCES OPERADOR(CDOPERADOR),"
    " DSHASHSENHA VARCHAR(255) NOT NULL,"
    " DTALTERACAO TIMESTAMP)",
    "CREATE TABLE SESSAO ("
    " DSHASHTOKEN VARCHAR(64) NOT NULL PRIMARY KEY,"
    " CDOPERADOR VARCHAR(12) NOT NULL REFERENCES OPERADOR(CDOPERADOR),"
    " CDFILIAL VARCHAR(4) NOT NULL REFERENCES FILIAL(CDFILIAL),"
    " NRCRIACAO BIGINT NOT NULL,"  // epoch milliseconds
    " NREXPIRA BIGINT NOT NULL)",
    "CREATE TABLE GRUPOPER ("
    " CDGRUPOPER VARCHAR(10) NOT NULL PRIMARY KEY,"
    " NMGRUPOPER VARCHAR(40) NOT NULL)",
    "CREATE TABLE OPERGRUPOP ("
    " CDGRUPOPER VARCHAR(10) NOT NULL REFERENCES GRUPOPER(CDGRUPOPER),"
    " CDOPERADOR VARCHAR(12) NOT NULL REFERENCES OPERADOR(CDOPERADOR),"
    " PRIMARY KEY (CDGRUPOPER, CDOPERADOR))",
    "CREATE TABLE AUTGRUPOP ("
    " CDGRUPOPER VARCHAR(10) NOT NULL REFERENCES GRUPOPER(CDGRUPOPER),"
    " IDAUTGRUPOP VARCHAR(10) NOT NULL,"
    " PRIMARY KEY (CDGRUPOPER, IDAUTGRUPOP))",
    "CREATE TABLE COMPRADOR ("
    " CDOPERADOR VARCHAR(12) NOT NULL PRIMARY KEY REFERENCES OPERADOR(CDOPERADOR),"
    " VRDIASBLOQALTAF DOUBLE PRECISION DEFAULT 0)",
    "CREATE TABLE GERECOMP ("
    " CDOPERCOMP VARCHAR(12) NOT NULL REFERENCES OPERADOR(CDOPERADOR),"
    " CDOPERGERE VARCHAR(12) NOT NULL REFERENCES OPERADOR(CDOPERADOR),"
    " PRIMARY KEY (CDOPERCOMP, CDOPERGERE))",
    "CREATE TABLE PERIENTR ("
    " CDPERIENTR VARCHAR(2) NOT NULL PRIMARY KEY,"
    " NMPERIENTR VARCHAR(20) NOT NULL,"
    " IDDOMINGO CHAR(1) DEFAULT 'N', IDSEGUNDA CHAR(1) DEFAULT 'N', IDTERCA CHAR(1) DEFAULT 'N',"
    " IDQUARTA CHAR(1) DEFAULT 'N', IDQUINTA CHAR(1) DEFAULT 'N', IDSEXTA CHAR(1) DEFAULT 'N',"
    " IDSABADO CHAR(1) DEFAULT 'N')",
    "CREATE TABLE FORNECEDOR ("
    " CDFORNECED VARCHAR(21) NOT NULL PRIMARY KEY,"
    " IDTPIJURFORN CHAR(1) NOT NULL,"
    " NRINSJURFORN VARCHAR(20) NOT NULL,"
    " NMRAZSOCFORN VARCHAR(40) NOT NULL,"
    " NMFANTFORN VARCHAR(40),"
    " DSEMAILCOT VARCHAR(100),"
    " DSMAILCOTCOP VARCHAR(400),"
    " IDUTILZIPAF CHAR(1) DEFAULT 'N',"
    " IDTPENVAFNORMAL CHAR(1) DEFAULT 'E',"
    " IDTPENVAFFOR CHAR(1) DEFAULT '1',"
    " CDFORNERELAC VARCHAR(21) REFERENCES FORNECEDOR(CDFORNECED),"
    " IDGERAFDTENT CHAR(1) DEFAULT 'N',"
    " CDPERIENTR VARCHAR(2) REFERENCES PERIENTR(CDPERIENTR),"
    " IDPERALTAFCONF CHAR(1) DEFAULT 'N',"
    " IDSITUATENDIMENTOAF CHAR(1) DEFAULT 'N',"
    " USR_INTEGRAMESAP CHAR(1) DEFAULT 'N',"
    " VRMINIMOAF DOUBLE PRECISION DEFAULT 0)",
    "CREATE TABLE GRUPPROD ("
    " CDGRUPPROD VARCHAR(10) NOT NULL,"
    " CDSUBGRUPPROD VARCHAR(10) NOT NULL,"
    " NMGRUPPROD VARCHAR(40) NOT NULL,"
    " IDBLOQFORNCOTAF CHAR(1) DEFAULT 'N',"
    " IDCARPRECLAF CHAR(1) DEFAULT 'N',"
    " PRIMARY KEY (CDGRUPPROD, CDSUBGRUPPROD))",
    "CREATE TABLE PRODUTO ("
    " CDPRODUTO VARCHAR(10) NOT NULL PRIMARY KEY,"
    " CDARVPROD VARCHAR(20) NOT NULL UNIQUE,"  // code in the product tree; levels are rows too
    " CDNVPRODUTO CHAR(1) NOT NULL,"           // level in the tree, "1" top
    " NMPRODUTO VARCHAR(50) NOT NULL,"
    " SGUNIDADE VARCHAR(10),"
    " CDGRUPPROD VARCHAR(10),"
    " CDSUBGRUPPROD VARCHAR(10),"
    " IDOFERTA CHAR(1) DEFAULT 'N',"
    " FOREIGN KEY (CDGRUPPROD, CDSUBGRUPPROD) REFERENCES GRUPPROD(CDGRUPPROD, CDSUBGRUPPROD))",
    "CREATE TABLE MARCA ("
    " CDMARCA VARCHAR(5) NOT NULL PRIMARY KEY,"
    " NMMARCA VARCHAR(20) NOT NULL)",
    "CREATE TABLE PRODMARCA ("
    " CDPRODUTO VARCHAR(10) NOT NULL REFERENCES PRODUTO(CDPRODUTO),"
    " CDMARCA VARCHAR(5) NOT NULL REFERENCES MARCA(CDMARCA),"
    " PRIMARY KEY (CDPRODUTO, CDMARCA))",
    "CREATE TABLE COTACAO ("
    " CDFORNECED VARCHAR(21) NOT NULL REFERENCES FORNECEDOR(CDFORNECED),"
    " CDPRODUTO VARCHAR(10) NOT NULL REFERENCES PRODUTO(CDPRODUTO),"
    " CDMARCA VARCHAR(5) NOT NULL REFERENCES MARCA(CDMARCA),"
    " DTCOTACAO TIMESTAMP NOT NULL,"
    " VRPRECUNIITM DOUBLE PRECISION NOT NULL,"
    " IDMOTIVPRESC VARCHAR(10),"
    " PRIMARY KEY (CDFORNECED, CDPRODUTO, CDMARCA))",
    "CREATE TABLE PARTICULAR ("
    " CDPRODUTO VARCHAR(10) NOT NULL REFERENCES PRODUTO(CDPRODUTO),"
    " CDFILIAL VARCHAR(4) NOT NULL REFERENCES FILIAL(CDFILIAL),"
    " PARTICULAR CHAR(1) NOT NULL,"
    " DSPATICULA VARCHAR(63) NOT NULL,"
    " PRIMARY KEY (CDPRODUTO, CDFILIAL, PARTICULAR))",
    "CREATE TABLE PRODNCMP ("
    " CDFILIAL VARCHAR(4) NOT NULL REFERENCES FILIAL(CDFILIAL),"
    " CDPRODUTO VARCHAR(10) NOT NULL REFERENCES PRODUTO(CDPRODUTO),"
    " PRIMARY KEY (CDFILIAL, CDPRODUTO))",
    "CREATE TABLE PRODCMPFILI ("
    " CDFILIAL VARCHAR(4) NOT NULL REFERENCES FILIAL(CDFILIAL),"
    " CDPRODUTO VARCHAR(10) NOT NULL REFERENCES PRODUTO(CDPRODUTO),"
    " PRIMARY KEY (CDFILIAL, CDPRODUTO))",
    "CREATE TABLE JUSTSOLI ("
    " CDJUSTSOL VARCHAR(4) NOT NULL PRIMARY KEY,"
    " DSJUSTSOL VARCHAR(40) NOT NULL)",
    "CREATE TABLE PARAMGERAL ("
    " CDPARAMGERAL INTEGER NOT NULL PRIMARY KEY,"  // one row, 1
    " IDSISDOS CHAR(1) NOT NULL,"
    " DSDIRARQENVIOAF VARCHAR(250),"
    " HRLIMITEALTERAAF VARCHAR(8))",
    "CREATE TABLE PARAMFILIAL ("
    " CDFILIAL VARCHAR(4) NOT NULL PRIMARY KEY REFERENCES FILIAL(CDFILIAL),"
    " DSLINKECOMMERCE VARCHAR(250),"
    " HRLIMITEALTERAAF VARCHAR(8))",
    "CREATE TABLE GESTORAF ("
    " CDFILIAL VARCHAR(4) NOT NULL REFERENCES FILIAL(CDFILIAL),"
    " CDOPERADOR VARCHAR(12) NOT NULL REFERENCES OPERADOR(CDOPERADOR),"
    " PRIMARY KEY (CDFILIAL, CDOPERADOR))",
    // AFs.
    "CREATE TABLE AUTFORN ("
    " CDFILDEST VARCHAR(4) NOT NULL REFERENCES FILIAL(CDFILIAL),"
    " CDFILLANC VARCHAR(4) NOT NULL REFERENCES FILIAL(CDFILIAL),"
    " NRAUTOFORN VARCHAR(10) NOT NULL,"
    " DTAUTOFORN TIMESTAMP NOT NULL,"
    " CDFORNECED VARCHAR(21) NOT NULL REFERENCES FORNECEDOR(CDFORNECED),"
    " DTPROGENTAF TIMESTAMP,"
    " VRTOTALAF DOUBLE PRECISION DEFAULT 0,"
    " CDOPERADOR VARCHAR(12) NOT NULL REFERENCES OPERADOR(CDOPERADOR),"  // buyer
    " IDOBLIBAFMAN CHAR(1) DEFAULT 'N',"
    " IDTIPOLANCAF CHAR(1) DEFAULT 'A',"  // "A" automatic, "M" manual
    " IDAUDALTAF CHAR(1) DEFAULT 'N',"
    " IDTPENVAFFOR CHAR(1),"
    " NRSEQAPURAF VARCHAR(10),"
    " IDSITUATUAAF CHAR(1) DEFAULT 'A',"  // "A" open, "F" closed
    " IDAFFORALIM CHAR(1) DEFAULT 'N',"
    " IDBAIXAAF CHAR(1) DEFAULT 'N',"
    " IDATUSOLILAF CHAR(1) DEFAULT 'N',"
    " IDTPENVAFNORMAL CHAR(1),"
    " DSINCONSAF VARCHAR(2000),"
    " DSMOTIVOENVAFOR VARCHAR(250),"
    " NRSEQENVIOAFORN VARCHAR(10),"
    " IDCONFFORN CHAR(1) DEFAULT 'N',"   // confirmed by the supplier
    " IDPERMALTAF CHAR(1) DEFAULT 'S',"  // may be changed on the approval screen
    " PRIMARY KEY (CDFILDEST, CDFILLANC, NRAUTOFORN))",
    "CREATE TABLE ITEMAUTF ("
    " CDFILDEST VARCHAR(4) NOT NULL,"
    " CDFILLANC VARCHAR(4) NOT NULL,"
    " NRAUTOFORN VARCHAR(10) NOT NULL,"
    " CDPRODUTO VARCHAR(10) NOT NULL REFERENCES PRODUTO(CDPRODUTO),"
    " CDMARCA VARCHAR(5) NOT NULL REFERENCES MARCA(CDMARCA),"
    " DTPROGITMAF TIMESTAMP NOT NULL,"
    " QTPROGITMAF DOUBLE PRECISION NOT NULL,"
    " VRPREUNIAF DOUBLE PRECISION NOT NULL,"
    " DTNOVAENTRAF TIMESTAMP,"         // pending change: new delivery date
    " QTNOVAPROGAF DOUBLE PRECISION,"  // pending change: new quantity
    " DSJUSTITMAF VARCHAR(100),"
    " DSJUSTITMAFRPV VARCHAR(100),"
    " IDTIPOLANITM CHAR(1),"
    " CDOPERALTITM VARCHAR(12) REFERENCES OPERADOR(CDOPERADOR),"  // who asked for the change
    " DTOPERAITAF TIMESTAMP,"                                     // and when
    " DSINCONSITAF VARCHAR(2000),"
    " PRIMARY KEY (CDFILDEST, CDFILLANC, NRAUTOFORN, CDPRODUTO, CDMARCA, DTPROGITMAF),"
    " FOREIGN KEY (CDFILDEST, CDFILLANC, NRAUTOFORN) REFERENCES AUTFORN(CDFILDEST, CDFILLANC, "
    "NRAUTOFORN))",
    "CREATE TABLE HISTITEMAF ("
    " NRLOGPLANITEMAF INTEGER NOT NULL,"
    " NRSEQHIST INTEGER NOT NULL,"
    " CDFILDEST VARCHAR(4) NOT NULL,"
    " CDFILLANC VARCHAR(4) NOT NULL,"
    " NRAUTOFORN VARCHAR(10) NOT NULL,"
    " CDPRODUTO VARCHAR(10) NOT NULL,"
    " CDMARCA VARCHAR(5) NOT NULL,"
    " DTPROGITMAF TIMESTAMP NOT NULL,"
    " IDDECISAO CHAR(1) NOT NULL,"  // "A" approved, "R" rejected
    " DTNOVAENTRAF TIMESTAMP,"
    " QTORIG DOUBLE PRECISION,"
    " QTNOVAPROGAF DOUBLE PRECISION,"
    " DSJUSTITMAF VARCHAR(100),"
    " DSJUSTITMAFRPV VARCHAR(100),"
    " CDOPERADOR VARCHAR(12) NOT NULL REFERENCES OPERADOR(CDOPERADOR),"
    " DTOPERACAO TIMESTAMP NOT NULL,"
    " PRIMARY KEY (NRLOGPLANITEMAF, NRSEQHIST))",
    "CREATE TABLE ENVIOAF ("
    " NRSEQENVIOAF INTEGER NOT NULL PRIMARY KEY,"
    " CDFILDEST VARCHAR(4) NOT NULL,"
    " CDFILLANC VARCHAR(4) NOT NULL,"
    " NRAUTOFORN VARCHAR(10) NOT NULL,"
    " CDFORNECED VARCHAR(21) NOT NULL REFERENCES FORNECEDOR(CDFORNECED),"
    " IDENVIADO CHAR(1) NOT NULL,"
    " DSARQUIVO VARCHAR(250),"
    " DSERRO VARCHAR(250),"
    " NRLOGPLANITEMAF INTEGER,"
    " CDOPERADOR VARCHAR(12) NOT NULL REFERENCES OPERADOR(CDOPERADOR),"
    " DTENVIO TIMESTAMP NOT NULL)",
    "CREATE TABLE SEQUENCIA ("
    " NMSEQUENCIA VARCHAR(30) NOT NULL PRIMARY KEY,"
    " NRULTIMO BIGINT NOT NULL)",
    "CREATE INDEX IX_ITEMAUTF_PRODUTO ON ITEMAUTF (CDPRODUTO)",
    "CREATE INDEX IX_AUTFORN_FORNECED ON AUTFORN (CDFORNECED)",
    "CREATE INDEX IX_SESSAO_EXPIRA ON SESSAO (NREXPIRA)",
};

void migration1(Store& s) {
    for (const char* sql : kSchema1) s.exec(QString::fromUtf8(sql));
}

// NVLSTR on PostgreSQL (SQLite registers it per connection); the default parameters.
void migration2(Store& s) {
    if (s.dialect() == Dialect::Postgres) {
        s.exec(QStringLiteral(
            "CREATE OR REPLACE FUNCTION NVLSTR(a TEXT, b TEXT) RETURNS TEXT AS "
            "$$ SELECT CASE WHEN a IS NULL OR a = '' THEN b ELSE a END $$ LANGUAGE SQL IMMUTABLE"));
    }
    s.exec(QStringLiteral(
               "INSERT INTO PARAMGERAL (CDPARAMGERAL, IDSISDOS, DSDIRARQENVIOAF, HRLIMITEALTERAAF) "
               "VALUES (1, ?, ?, ?)"),
           {QStringLiteral("1"), QStringLiteral("AF"), QVariant(QMetaType(QMetaType::QString))});
    for (const char* seq : {"NRLOGPLANITEMAF", "NRSEQENVIOAF"})
        s.exec(QStringLiteral("INSERT INTO SEQUENCIA (NMSEQUENCIA, NRULTIMO) VALUES (?, 0)"),
               {QString::fromLatin1(seq)});
}

// The limits the AF checks measure against: the supplier's minimum lot per item line, the
// latest delivery date an AF accepts, and the mark of an item cancelled when its AF closed.
void migration3(Store& s) {
    s.exec(
        QStringLiteral("ALTER TABLE FORNECEDOR ADD COLUMN QTLOTEMIN DOUBLE PRECISION DEFAULT 0"));
    s.exec(QStringLiteral("ALTER TABLE AUTFORN ADD COLUMN DTLIMENTAF TIMESTAMP"));
    s.exec(QStringLiteral("ALTER TABLE ITEMAUTF ADD COLUMN IDCANCITEM CHAR(1) DEFAULT 'N'"));
    s.exec(QStringLiteral("CREATE INDEX IX_AUTFORN_SITUACAO ON AUTFORN (IDSITUATUAAF, CDFILDEST)"));
}

// Purchase requisitions and the AF that serves each of them; closing an AF can bring them
// in line with its items.
void migration4(Store& s) {
    s.exec(
        QStringLiteral("CREATE TABLE SOLICITACAO ("
                       " CDFILIAL VARCHAR(4) NOT NULL REFERENCES FILIAL(CDFILIAL),"
                       " NRSOLICITACAO VARCHAR(10) NOT NULL,"
                       " CDPRODUTO VARCHAR(10) NOT NULL REFERENCES PRODUTO(CDPRODUTO),"
                       " QTSOLICITADA DOUBLE PRECISION NOT NULL,"
                       " DTNECESSIDADE TIMESTAMP,"
                       " CDFILDEST VARCHAR(4),"
                       " CDFILLANC VARCHAR(4),"
                       " NRAUTOFORN VARCHAR(10),"
                       " QTATENDIDA DOUBLE PRECISION DEFAULT 0,"
                       " DTPREVATEND TIMESTAMP,"
                       " PRIMARY KEY (CDFILIAL, NRSOLICITACAO, CDPRODUTO))"));
    s.exec(QStringLiteral(
        "CREATE INDEX IX_SOLICITACAO_AF ON SOLICITACAO (CDFILDEST, CDFILLANC, NRAUTOFORN)"));
}

// Who may work in which branch (log-in and the AF methods check it); log-in attempts for
// the password back-off. On SQLite the secrets (password hashes, sessions, attempts) move to
// the attached secrets file, which the client's connection never opens.
void migration5(Store& s) {
    s.exec(
        QStringLiteral("CREATE TABLE OPERFILIAL ("
                       " CDOPERADOR VARCHAR(12) NOT NULL REFERENCES OPERADOR(CDOPERADOR),"
                       " CDFILIAL VARCHAR(4) NOT NULL REFERENCES FILIAL(CDFILIAL),"
                       " PRIMARY KEY (CDOPERADOR, CDFILIAL))"));
    // Operators of an existing database keep every branch they could log in to before.
    s.exec(
        QStringLiteral("INSERT INTO OPERFILIAL (CDOPERADOR, CDFILIAL) SELECT O.CDOPERADOR, "
                       "F.CDFILIAL FROM OPERADOR O, FILIAL F"));
    const QString x = s.secretSchema();
    s.exec(QStringLiteral("CREATE TABLE %1TENTLOGIN ("
                          " DSCHAVE VARCHAR(80) NOT NULL PRIMARY KEY,"
                          " NRFALHAS INTEGER NOT NULL,"
                          " NRBLOQUEIO BIGINT NOT NULL,"  // epoch milliseconds
                          " NRULTIMA BIGINT NOT NULL)")
               .arg(x));
    if (s.dialect() != Dialect::Sqlite) return;
    // Tables of two files cannot reference each other; the server's code keeps them consistent.
    s.exec(
        QStringLiteral("CREATE TABLE secret.OPERSENHA ("
                       " CDOPERADOR VARCHAR(12) NOT NULL PRIMARY KEY,"
                       " DSHASHSENHA VARCHAR(255) NOT NULL,"
                       " DTALTERACAO TIMESTAMP)"));
    s.exec(
        QStringLiteral("CREATE TABLE secret.SESSAO ("
                       " DSHASHTOKEN VARCHAR(64) NOT NULL PRIMARY KEY,"
                       " CDOPERADOR VARCHAR(12) NOT NULL,"
                       " CDFILIAL VARCHAR(4) NOT NULL,"
                       " NRCRIACAO BIGINT NOT NULL,"
                       " NREXPIRA BIGINT NOT NULL)"));
    s.exec(
        QStringLiteral("INSERT INTO secret.OPERSENHA SELECT CDOPERADOR, DSHASHSENHA, DTALTERACAO "
                       "FROM main.OPERSENHA"));
    s.exec(
        QStringLiteral("INSERT INTO secret.SESSAO SELECT DSHASHTOKEN, CDOPERADOR, CDFILIAL, "
                       "NRCRIACAO, NREXPIRA FROM main.SESSAO"));
    s.exec(QStringLiteral("DROP TABLE main.OPERSENHA"));
    s.exec(QStringLiteral("DROP TABLE main.SESSAO"));
}

// Mail: the sealed mail passwords in a table of their own (kept apart from the tables the
// client's log-in may read), the branch's choice of authenticating as the sending operator,
// and the record of the manager diagnostic sent for an AF.
void migration6(Store& s) {
    s.exec(
        QStringLiteral("CREATE TABLE MAILSENHA ("
                       " IDTIPO CHAR(1) NOT NULL,"  // "F" branch, "O" operator
                       " CDCHAVE VARCHAR(12) NOT NULL,"
                       " DSSENHACIFRADA VARCHAR(400) NOT NULL,"  // base64(nonce || secretbox)
                       " PRIMARY KEY (IDTIPO, CDCHAVE))"));
    s.exec(QStringLiteral("ALTER TABLE FILIAL ADD COLUMN IDAUTOPERSMTP CHAR(1) DEFAULT 'N'"));
    s.exec(QStringLiteral("ALTER TABLE AUTFORN ADD COLUMN CDOPERNOTIFAF VARCHAR(12)"));
    s.exec(QStringLiteral("ALTER TABLE AUTFORN ADD COLUMN DTNOTIFAF TIMESTAMP"));
}

// The filter dialogs' saved options, per operator and screen, so an operator finds them
// again on any workstation.
void migration7(Store& s) {
    s.exec(
        QStringLiteral("CREATE TABLE OPCAOFILTRO ("
                       " CDOPERADOR VARCHAR(12) NOT NULL REFERENCES OPERADOR(CDOPERADOR),"
                       " CDTELA VARCHAR(20) NOT NULL,"
                       " NMOPCAO VARCHAR(60) NOT NULL,"
                       " DSVALOR TEXT,"
                       " PRIMARY KEY (CDOPERADOR, CDTELA, NMOPCAO))"));
}

// The e-mail addresses the module reads into 50-character fields (branch and operator): an
// address that does not fit is refused when it is stored, not cut or skipped when it is read.
// Rows stored before stay as they are; the methods that read them report them.
void migration8(Store& s) {
    struct Column {
        const char* table;
        const char* column;
        const char* message;
    };
    static const Column columns[] = {
        {"FILIAL", "DSEMAILFILIAL", "O e-mail da filial tem mais de 50 caracteres."},
        {"OPERADOR", "DSEMAILOPER", "O e-mail do operador tem mais de 50 caracteres."},
    };
    for (const Column& c : columns) {
        const QString table = QString::fromLatin1(c.table), column = QString::fromLatin1(c.column);
        const QString tooLong = QStringLiteral("LENGTH(TRIM(NEW.%1)) > 50").arg(column);
        if (s.dialect() == Dialect::Postgres) {
            s.exec(QStringLiteral("ALTER TABLE %1 ADD CONSTRAINT CK_%1_%2 CHECK (LENGTH(TRIM(%2)) "
                                  "<= 50) NOT VALID")
                       .arg(table, column));
            continue;
        }
        for (const char* when : {"INSERT", "UPDATE"}) {
            s.exec(QStringLiteral("CREATE TRIGGER TG_%1_%2_%3 BEFORE %3 ON %1 FOR EACH ROW WHEN %4"
                                  " BEGIN SELECT RAISE(ABORT, '%5'); END")
                       .arg(table, column, QString::fromLatin1(when), tooLong,
                            QString::fromUtf8(c.message)));
        }
    }
}

// SQLite: the sealed mail passwords join the other secrets in the secrets file.
void migration10(Store& s) {
    if (s.dialect() != Dialect::Sqlite) return;
    s.exec(
        QStringLiteral("CREATE TABLE secret.MAILSENHA ("
                       " IDTIPO CHAR(1) NOT NULL,"
                       " CDCHAVE VARCHAR(12) NOT NULL,"
                       " DSSENHACIFRADA VARCHAR(400) NOT NULL,"
                       " PRIMARY KEY (IDTIPO, CDCHAVE))"));
    s.exec(QStringLiteral(
        "INSERT INTO secret.MAILSENHA SELECT IDTIPO, CDCHAVE, DSSENHACIFRADA FROM main.MAILSENHA"));
    s.exec(QStringLiteral("DROP TABLE main.MAILSENHA"));
}

// Item inclusion: a quotation is held by a central purchasing branch (none: every branch)
// and valid until a date (none: open); a purchasing particularity may name the brand and the
// supplier it applies to (none: any). The inclusion's look-ups read both by their keys.
void migration9(Store& s) {
    s.exec(QStringLiteral("ALTER TABLE COTACAO ADD COLUMN CDFILCOMPRA VARCHAR(4)"));
    s.exec(QStringLiteral("ALTER TABLE COTACAO ADD COLUMN DTVALIDADE TIMESTAMP"));
    s.exec(QStringLiteral("ALTER TABLE PARTICULAR ADD COLUMN CDMARCA VARCHAR(5)"));
    s.exec(QStringLiteral("ALTER TABLE PARTICULAR ADD COLUMN CDFORNECED VARCHAR(21)"));
}

// A dispatch of AF documents covers several AFs of one supplier and issuing branch: its
// lists of destination branches, AF numbers and apuration numbers.
void migration11(Store& s) {
    for (const char* col : {"DSLFILDEST", "DSLNRAUTOFORN", "DSLNRSEQAPURAF"})
        s.exec(QStringLiteral("ALTER TABLE ENVIOAF ADD COLUMN %1 VARCHAR(4000)")
                   .arg(QLatin1String(col)));
}

// The approval run: log numbers from a real sequence (one row per number handed out, with
// the operator it was handed to), the manager password confirmations of a log-in session,
// and the replies of retried requests.
void migration12(Store& s) {
    const QVariant last = s.scalar(
        QStringLiteral("SELECT NRULTIMO FROM SEQUENCIA WHERE NMSEQUENCIA = 'NRLOGPLANITEMAF'"));
    const qint64 start = std::max<qint64>(
        last.toLongLong(),
        s.scalar(QStringLiteral("SELECT COALESCE(MAX(NRLOGPLANITEMAF), 0) FROM HISTITEMAF"))
            .toLongLong());
    if (s.dialect() == Dialect::Postgres) {
        s.exec(QStringLiteral("CREATE SEQUENCE SQ_NRLOGPLANITEMAF START WITH %1").arg(start + 1));
        s.exec(QStringLiteral(
            "CREATE TABLE LOGAPROVACAO ("
            " NRLOGPLANITEMAF BIGINT NOT NULL PRIMARY KEY DEFAULT nextval('SQ_NRLOGPLANITEMAF'),"
            " CDOPERADOR VARCHAR(12) NOT NULL REFERENCES OPERADOR(CDOPERADOR),"
            " DTCRIACAO TIMESTAMP NOT NULL)"));
    } else {
        // AUTOINCREMENT: a number is never handed out twice, also after its row is gone.
        s.exec(
            QStringLiteral("CREATE TABLE LOGAPROVACAO ("
                           " NRLOGPLANITEMAF INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " CDOPERADOR VARCHAR(12) NOT NULL REFERENCES OPERADOR(CDOPERADOR),"
                           " DTCRIACAO TIMESTAMP NOT NULL)"));
        if (start > 0)
            s.exec(QStringLiteral(
                       "INSERT INTO sqlite_sequence (name, seq) VALUES ('LOGAPROVACAO', ?)"),
                   {start});
    }
    s.exec(
        QStringLiteral("CREATE TABLE CONFSENHAGER ("
                       " DSHASHTOKEN VARCHAR(64) NOT NULL,"
                       " CDOPERGERE VARCHAR(12) NOT NULL REFERENCES OPERADOR(CDOPERADOR),"
                       " DTCONFIRMACAO TIMESTAMP NOT NULL,"
                       " PRIMARY KEY (DSHASHTOKEN, CDOPERGERE))"));
    s.exec(
        QStringLiteral("CREATE TABLE REQUISICAO ("
                       " CDOPERADOR VARCHAR(12) NOT NULL,"
                       " IDREQUISICAO VARCHAR(64) NOT NULL,"
                       " DSMETODO VARCHAR(60) NOT NULL,"
                       " DSRESPOSTA TEXT NOT NULL,"  // base64 of the reply body
                       " DSTIPORESPOSTA VARCHAR(40) NOT NULL,"
                       " NRCRIACAO BIGINT NOT NULL,"  // epoch milliseconds
                       " PRIMARY KEY (CDOPERADOR, IDREQUISICAO))"));
    s.exec(QStringLiteral("CREATE INDEX IX_REQUISICAO_CRIACAO ON REQUISICAO (NRCRIACAO)"));
    s.exec(
        QStringLiteral("CREATE INDEX IX_HISTITEMAF_ITEM ON HISTITEMAF (CDFILDEST, CDFILLANC, "
                       "NRAUTOFORN, CDPRODUTO)"));
}

struct Migration {
    int number;
    std::function<void(Store&)> apply;
};

const std::vector<Migration>& migrations() {
    static const std::vector<Migration> list = {
        {1, migration1}, {2, migration2},   {3, migration3},   {4, migration4},
        {5, migration5}, {6, migration6},   {7, migration7},   {8, migration8},
        {9, migration9}, {10, migration10}, {11, migration11}, {12, migration12},
    };
    return list;
}

}  // namespace

int latestMigration() {
    return migrations().back().number;
}

namespace {

// Servers starting at once on one PostgreSQL database migrate one after the other: the
// second waits for the first and then finds nothing left to do.
class MigrationLock {
  public:
    explicit MigrationLock(Store& s) : s_(s) {
        if (s_.dialect() == Dialect::Postgres)
            s_.exec(QStringLiteral("SELECT pg_advisory_lock(7600005)"));
    }
    ~MigrationLock() {
        if (s_.dialect() != Dialect::Postgres) return;
        try {
            s_.exec(QStringLiteral("SELECT pg_advisory_unlock(7600005)"));
        } catch (const StoreError&) {
            // The lock ends with the connection anyway.
        }
    }

  private:
    Store& s_;
};

}  // namespace

int migrationCount() {
    return int(migrations().size());
}

int migrate(Store& s) {
    MigrationLock lock(s);
    s.exec(
        QStringLiteral("CREATE TABLE IF NOT EXISTS MIGRACAO ("
                       " NRMIGRACAO INTEGER NOT NULL PRIMARY KEY,"
                       " DTAPLICACAO TIMESTAMP NOT NULL)"));
    int applied = 0;
    for (const Migration& m : migrations()) {
        if (s.scalar(QStringLiteral("SELECT COUNT(*) FROM MIGRACAO WHERE NRMIGRACAO = ?"),
                     {m.number})
                .toInt() > 0) {
            // A database whose secrets file went missing must not start with an empty one.
            if (m.number == 5 && s.dialect() == Dialect::Sqlite &&
                s.scalar(QStringLiteral(
                             "SELECT COUNT(*) FROM secret.sqlite_master WHERE name = 'OPERSENHA'"))
                        .toInt() == 0)
                throw StoreError(
                    QStringLiteral("the secrets file of this database is missing or empty"));
            continue;
        }
        Transaction tx(s, Transaction::Write);
        m.apply(s);
        s.exec(QStringLiteral("INSERT INTO MIGRACAO (NRMIGRACAO, DTAPLICACAO) VALUES (?, ?)"),
               {m.number, s.dateParam(QDateTime::currentDateTime())});
        tx.commit();
        ++applied;
    }
    return applied;
}

const QStringList& secretTables() {
    static const QStringList t{QStringLiteral("OPERSENHA"), QStringLiteral("SESSAO"),
                               QStringLiteral("TENTLOGIN"), QStringLiteral("MAILSENHA")};
    return t;
}

void createClientRole(Store& s, const QString& role, const QString& password) {
    if (s.dialect() != Dialect::Postgres)
        throw StoreError(QStringLiteral("client roles are a PostgreSQL matter"));
    static const QRegularExpression name(QStringLiteral("^[a-z_][a-z0-9_]{0,62}$"));
    if (!name.match(role).hasMatch())
        throw StoreError(
            QStringLiteral("role names are lower-case letters, digits and '_' (at most 63)"));
    // Identifiers and the password are quoted by PostgreSQL itself (format %I / %L).
    auto run = [&s](const QString& fmt, const QVariantList& args) {
        const QString sql = s.scalar(fmt, args).toString();
        s.exec(sql);
    };
    Transaction tx(s, Transaction::Write);
    if (s.scalar(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"), {role}).isNull())
        run(QStringLiteral("SELECT format('CREATE ROLE %I LOGIN NOSUPERUSER NOCREATEDB "
                           "NOCREATEROLE NOINHERIT', ?::text)"),
            {role});
    if (!password.isEmpty())
        run(QStringLiteral("SELECT format('ALTER ROLE %I PASSWORD %L', ?::text, ?::text)"),
            {role, password});
    run(QStringLiteral(
            "SELECT format('ALTER ROLE %I SET default_transaction_read_only = on', ?::text)"),
        {role});
    run(QStringLiteral(
            "SELECT format('REVOKE ALL ON ALL TABLES IN SCHEMA public FROM %I', ?::text)"),
        {role});
    run(QStringLiteral(
            "SELECT format('REVOKE ALL ON ALL SEQUENCES IN SCHEMA public FROM %I', ?::text)"),
        {role});
    run(QStringLiteral("SELECT format('REVOKE CREATE ON SCHEMA public FROM %I', ?::text)"), {role});
    run(QStringLiteral("SELECT format('GRANT USAGE ON SCHEMA public TO %I', ?::text)"), {role});
    run(QStringLiteral(
            "SELECT format('GRANT CONNECT ON DATABASE %I TO %I', current_database(), ?::text)"),
        {role});
    store::Rows q =
        s.exec(QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_schema "
                              "= 'public' AND table_type = 'BASE TABLE'"));
    QStringList tables;
    while (q.next()) tables << q.value(0).toString();
    for (const QString& t : tables) {
        if (secretTables().contains(t, Qt::CaseInsensitive) ||
            t.compare(QLatin1String("MIGRACAO"), Qt::CaseInsensitive) == 0)
            continue;
        run(QStringLiteral("SELECT format('GRANT SELECT ON %I TO %I', ?::text, ?::text)"),
            {t, role});
    }
    tx.commit();
}

}  // namespace af::store
