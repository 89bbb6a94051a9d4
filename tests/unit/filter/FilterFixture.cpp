/*
 * Builds the surroundings a filter dialog test needs: a product table in a temporary SQLite file
 * shared by the suite and, for each test, an approval screen without scroll events, a fixed clock
 * and a login. open() creates or reuses the dialog held in a global and points its serverCall hook
 * at the fixture, which records the call and returns whatever answer yields. Tests therefore call
 * open() or openValid() before confirm(), which clicks on the dialog stored there. The result and
 * packet helpers build what that hook returns.
 */
#include "tests/unit/filter/FilterFixture.h"

#include "contract/ParamPackets.h"

#include "platform/framework/ModuleContract.h"
#include "tests/support/ModuleTearDown.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace filtertest {

namespace {
// Lives as long as the suite; resetting it deletes the folder together with the database file in
// it.
std::unique_ptr<QTemporaryDir> g_dir;
}

QString FilterDialogTest::dbFile_;
const QString FilterDialogTest::kServerDown = QStringLiteral("Servidor fora do ar (teste).");

QVariant failedResult(const QString& message) {
    return QVariant::fromValue(af::ServerResult{false, message, {}});
}

QVariant okResult(const af::DataPacket& packet) {
    return QVariant::fromValue(af::ServerResult{true, {}, af::packetVariant(packet)});
}

af::DataPacket afListPacket(const QList<af::FieldDef>& fields, int rows) {
    af::DataPacket p(fields);
    // Rows count from 1 and NRAUTOFORN is that number padded to ten digits, so row 1 gets
    // 0000000001. Values are matched to fields by position, so a field with no value of its own
    // still adds a null to keep the later ones aligned.
    for (int i = 1; i <= rows; ++i) {
        QVariantList values;
        for (const af::FieldDef& f : fields) {
            const QString name = f.name.toUpper();
            if (name == QLatin1String("IDMARCADO"))
                values << QStringLiteral("N");
            else if (name == QLatin1String("CDFILDEST"))
                values << QStringLiteral("0001");
            else if (name == QLatin1String("CDFILLANC"))
                values << QStringLiteral("0002");
            else if (name == QLatin1String("NRAUTOFORN"))
                values << QStringLiteral("%1").arg(i, 10, 10, QLatin1Char('0'));
            else
                values << QVariant();
        }
        p.appendRow(values);
    }
    return p;
}

af::DataPacket FilterDialogTest::afList(int rows) const {
    return afListPacket(aprova_->cdsAprova.FieldDefs(), rows);
}

void FilterDialogTest::SetUpTestSuite() {
    g_dir = std::make_unique<QTemporaryDir>();
    dbFile_ = g_dir->filePath(QStringLiteral("produtos.sqlite"));
    {
        // The inner block destroys db and q before removeDatabase runs, because Qt expects no live
        // handle on a connection that is being removed.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("filter-fixture"));
        db.setDatabaseName(dbFile_);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(
            q.exec(QStringLiteral("CREATE TABLE PRODUTO (CDPRODUTO TEXT, CDARVPROD TEXT, NMPRODUTO "
                                  "TEXT, SGUNIDADE TEXT)")));
        const char* const rows[][4] = {{"20001", "0102001", "Arroz Tipo 1", "KG"},
                                       {"20002", "0102002", "Feijão Carioca", "KG"},
                                       {"20003", "0301001", "Óleo de Soja", "L"}};
        for (const auto& r : rows) {
            q.prepare(QStringLiteral("INSERT INTO PRODUTO VALUES (?, ?, ?, ?)"));
            for (const char* v : r) q.addBindValue(QString::fromUtf8(v));
            ASSERT_TRUE(q.exec());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("filter-fixture"));
}

void FilterDialogTest::TearDownTestSuite() {
    g_dir.reset();
}

void FilterDialogTest::SetUp() {
    // The year matters to the date fields: a day and month typed alone are completed with 2026.
    fw_.setNow(QDateTime(QDate(2026, 3, 15), QTime(10, 0)));
    fw_.loginData().operador = QStringLiteral("COMP01");
    fw_.loginData().filiProc = QStringLiteral("0002");
    fw_.setSetting(QStringLiteral("database/file"), dbFile_);
    Initialize();
    // The approval screen's AF loading is not under test here: its list events are off.
    aprova_ = new Cli_cmp07600::TfrmAprovaAF;
    aprova_->cdsAprova.AfterScroll = {};
    aprova_->cdsAprova.BeforeScroll = {};
    Cli_cmp07600::frmAprovaAF = aprova_;
    Cli_cmp07600::boStCriado = true;
    setIdSisDos(QStringLiteral("1"));
    answer = [] { return failedResult(kServerDown); };
}

void FilterDialogTest::TearDown() {
    af::test::finalizeModule(fw_);
}

// Needs aprova_ to exist. The value goes into the first of three fields and the others are null.
// setData replaces the earlier row, so a test may call this again after SetUp.
void FilterDialogTest::setIdSisDos(const QString& value) {
    af::DataPacket p(af::contract::paramGeralFields());
    p.appendRow({value, QVariant(), QVariant()});
    aprova_->cdsParamGeral.setData(p);
}

TfrmFiltroAprovacao& FilterDialogTest::open() {
    if (!Cli_cmp07601::frmFiltroAprovacao)
        Cli_cmp07601::frmFiltroAprovacao = af::createForm<TfrmFiltroAprovacao>();
    dlg_ = Cli_cmp07601::frmFiltroAprovacao;
    // sent_ and method_ hold the last call, while calls_ keeps counting. A reference argument is
    // unwrapped to its text, and kind still tells it from a text by value. answer is read when the
    // call happens, so a test may set it after open().
    dlg_->serverCall = [this](const QString& method, const QList<af::CallArg>& args) {
        ++calls_;
        method_ = method;
        sent_.clear();
        for (const af::CallArg& a : args) {
            SentArg s;
            s.kind = af::variantKind(a.value());
            s.value = s.kind == af::VariantKind::Ref ? QVariant(a.value().value<af::TextRef>().text)
                                                     : a.value();
            sent_.push_back(s);
        }
        return answer();
    };
    Cli_cmp07601::boFilCriado = true;
    dlg_->show();
    dlg_->activateForm();
    return *dlg_;
}

TfrmFiltroAprovacao& FilterDialogTest::openValid() {
    TfrmFiltroAprovacao& d = open();
    // Set after open(), because under the default parameters the activation leaves this list
    // empty.
    d.stPesqFiliDest = QStringLiteral("_0001_");
    return d;
}

void FilterDialogTest::confirm() {
    QTest::mouseClick(dlg_->sbtConfirma, Qt::LeftButton);
}

}  // namespace filtertest
