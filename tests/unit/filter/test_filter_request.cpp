// The GetAprovaAF request: the sixteen arguments as sent (kind and value), the list and
// product encodings, and what a failed or a successful answer does to the approval screen.
#include "tests/unit/filter/FilterFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>

#include <functional>
#include <map>
#include <ostream>
#include <string>

namespace filtertest {
namespace {

using Dialog = TfrmFiltroAprovacao;

// What the dialog sends in the state FilterDialogTest::openValid() leaves (argument 1 first).
std::vector<SentArg> defaults() {
    // Here the four dates come together as arguments 3 to 6, followed by their two flags, 7 and 8.
    // The unchosen lists 1, 2 and 14 go as "T", whereas GetAF gets its supplier and buyer lists
    // empty.
    const SentArg zero = date(af::dateTimeZero());
    return {ref("T"),
            ref("T"),
            zero,
            zero,
            zero,
            zero,
            ref("T"),
            ref("T"),
            val(""),
            ref("A"),
            ref("_0001_"),
            val(""),
            val(QString(20, QLatin1Char('Z'))),
            ref("T"),
            ref("T"),
            ref("S")};
}

// One change to the dialog and the arguments it must alter. Arguments not named in the map are
// compared with defaults(), so an unwanted side effect fails the case too.
struct EncodingCase {
    const char* name;
    std::function<void(Dialog&)> setup;
    std::map<int, SentArg> changed;  // by argument number, 1 to 16
};

// GoogleTest finds this overload through the namespace of EncodingCase; without it a failure would
// print the object's raw bytes.
void PrintTo(const EncodingCase& c, std::ostream* os) {
    *os << c.name;
}

const EncodingCase kEncodings[] = {
    {"Defaults", [](Dialog&) {}, {}},
    {"SupplierList",
     [](Dialog& d) {
         d.rbtListaFornec->setChecked(true);
         // Two keys share the bar between them, and the text has one at each end. The list is
         // passed on unchanged.
         d.stPesqFornecedor = QStringLiteral("_000000000000000000001_000000000000000000007_");
     },
     {{1, ref("_000000000000000000001_000000000000000000007_")}}},
    {"BuyerList",
     [](Dialog& d) {
         d.rbtLComprador->setChecked(true);
         d.stPesqComprador = QStringLiteral("_COMP01_");
     },
     {{2, ref("_COMP01_")}}},
    {"AFDateRange",
     [](Dialog& d) {
         // Both dates filled empties flag 7, the one for the AF range; flag 8 for the delivery
         // range keeps its "T".
         d.depDtIniAF->setText(QStringLiteral("01/03/2026"));
         d.depDtFinAF->setText(QStringLiteral("10/03/2026"));
     },
     {{3, date(day(2026, 3, 1))}, {4, date(day(2026, 3, 10))}, {7, ref("")}}},
    {"AFDateTypedShort",  // "05" completed with the month and year of "now"
     [](Dialog& d) {
         // "0603" is read as day 06 and month 03 with only the year completed, which gives 6 March
         // 2026.
         d.depDtIniAF->setText(QStringLiteral("05"));
         d.depDtFinAF->setText(QStringLiteral("0603"));
     },
     {{3, date(day(2026, 3, 5))}, {4, date(day(2026, 3, 6))}, {7, ref("")}}},
    {"DeliveryRange",
     [](Dialog& d) {
         d.depEntrIni->setText(QStringLiteral("20/03/2026"));
         d.depEntrFim->setText(QStringLiteral("20/04/2026"));
     },
     {{5, date(day(2026, 3, 20))}, {6, date(day(2026, 4, 20))}, {8, ref("")}}},
    {"BranchGrouping",
     [](Dialog& d) {
         d.medAgrupFilial->setText(QStringLiteral("12"));
         d.stPesqFiliDest = QStringLiteral("_0001_");  // typing the grouping emptied it
     },
     {{9, val("12")}}},
    {"BothAFTypes", [](Dialog& d) { d.chbManual->setChecked(true); }, {{10, ref("A_M")}}},
    {"OnlyManual",
     [](Dialog& d) {
         // The manual type always brings its own bar: both types give "A" and "_M" joined as
         // "A_M", and manual alone leaves "_M" with the leading bar.
         d.chbManual->setChecked(true);
         d.chbAutomatica->setChecked(false);
     },
     {{10, ref("_M")}}},
    {"AllBranches", [](Dialog& d) { d.rbtTFiliDest->setChecked(true); }, {{11, ref("T")}}},
    {"ChosenAFsOverrideTheBranches",
     [](Dialog& d) {
         // The branches come from the chosen keys and "_0009_" is dropped. Key 000100020000012345
         // splits into 0001, 0002 and 0000012345: the first part goes to argument 11, the last to
         // argument 14, and the middle part to neither.
         d.stPesqFiliDest = QStringLiteral("_0009_");
         d.rbtLAF->setChecked(true);
         d.stPesqAF = QStringLiteral("_000100020000012345_000300040000067890_");
     },
     {{11, ref("_0001_0003_")}, {14, ref("_0000012345_0000067890_")}}},
    {"ProductRange",
     [](Dialog& d) {
         // A product range changes three arguments: the lower bound as typed, the upper bound
         // filled with Z to twenty characters, and flag 15, which goes from "T" to empty.
         d.medCdProdIni->setText(QStringLiteral("0102001"));
         d.medCdProdFin->setText(QStringLiteral("0301001"));
     },
     {{12, val("0102001")}, {13, val("0301001ZZZZZZZZZZZZZ")}, {15, ref("")}}},
    {"OnlyChangedItems", [](Dialog& d) { d.rbtAlterados->setChecked(true); }, {{16, ref("N")}}},
};

// Each parameter runs on a fixture of its own, so the cases need no clean-up between them.
class RequestEncoding : public FilterDialogTest,
                        public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(RequestEncoding, SendsTheSixteenArguments) {
    const EncodingCase& c = GetParam();
    Dialog& d = openValid();
    c.setup(d);
    // The call is answered with a failure because only what was sent matters; the error must be
    // announced before confirm() triggers it.
    fw_.expectError(kServerDown);
    confirm();
    ASSERT_EQ(calls_, 1);
    EXPECT_EQ(method_, QStringLiteral("GetAprovaAF"));
    std::vector<SentArg> want = defaults();
    // The map counts arguments from 1, so number 16 replaces want[15].
    for (const auto& [number, arg] : c.changed) want[size_t(number - 1)] = arg;
    // This must stop the test when the counts differ, since the loop below indexes sent_ by the
    // length of want.
    ASSERT_EQ(sent_.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(af::variantKindName(sent_[i].kind), af::variantKindName(want[i].kind))
            << "argument " << i + 1;
        EXPECT_EQ(sent_[i].value, want[i].value)
            << "argument " << i + 1 << ": " << sent_[i].value.toString().toStdString();
    }
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique, so
// the case names must have no blanks and no duplicates.
INSTANTIATE_TEST_SUITE_P(Arguments, RequestEncoding, ::testing::ValuesIn(kEncodings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilterDialogTest, ModeThreeSendsOnlyAutomaticWithManualHidden) {
    // The mode and the saved choice are set before the dialog opens, so that it comes up with both
    // of them in place.
    setIdSisDos(QStringLiteral("3"));
    Cli_cmp07601::FiltroSalvo.boNaoAutomatica = true;  // the saved choice does not count
    Dialog& d = openValid();
    // isHidden() tells that the check box itself was hidden; isVisible() would also be false if
    // merely a parent were not shown.
    EXPECT_TRUE(d.chbManual->isHidden());
    fw_.expectError(kServerDown);
    confirm();
    ASSERT_EQ(sent_.size(), 16u);
    // Index 9 is argument 10. The saved exclusion of the automatic type would have taken the "A"
    // away.
    EXPECT_EQ(sent_[9].value, QVariant(QStringLiteral("A")));
}

TEST_F(FilterDialogTest, TextsWrittenBackByTheServerAreNotRead) {
    Dialog& d = openValid();
    d.rbtListaFornec->setChecked(true);
    d.stPesqFornecedor = QStringLiteral("_000000000000000000001_");
    d.serverCall = [](const QString&, const QList<af::CallArg>& args) {
        for (const af::CallArg& a : args)
            if (a.refTarget()) *a.refTarget() = QStringLiteral("escrito pelo servidor");
        return failedResult(kServerDown);
    };
    fw_.expectError(kServerDown);
    confirm();
    // None of the three members may hold the server's text, or the next confirmation would send it
    // as if the user had chosen it.
    EXPECT_EQ(d.stPesqFornecedor, QStringLiteral("_000000000000000000001_"));
    EXPECT_EQ(d.stListaFiliDest, QStringLiteral("_0001_"));
    EXPECT_EQ(d.stTodosItens, QStringLiteral("S"));
}

// --- the list texts and the saved criteria --------------------------------------------------

TEST_F(FilterDialogTest, EmptyListsBecomeTInTheDialogButNotInTheSavedCriteria) {
    Dialog& d = openValid();
    fw_.expectError(kServerDown);
    confirm();
    EXPECT_EQ(d.stPesqFornecedor, QStringLiteral("T"));
    EXPECT_EQ(d.stPesqComprador, QStringLiteral("T"));
    EXPECT_EQ(d.stPesqAF, QStringLiteral("T"));
    // The "T" is a mark for the request only. In the saved criteria, nothing chosen stays an empty
    // text.
    EXPECT_TRUE(Cli_cmp07601::FiltroSalvo.Fornecedor.stLista.isEmpty());
    // Confirmed again with the "T" still in the dialog: still not saved.
    fw_.expectError(kServerDown);
    confirm();
    // Two calls show that the second confirmation was sent too, so a "T" left in the dialog does
    // not get it refused while "Lista" is not selected.
    EXPECT_EQ(calls_, 2);
    EXPECT_TRUE(Cli_cmp07601::FiltroSalvo.Fornecedor.stLista.isEmpty());
    EXPECT_TRUE(Cli_cmp07601::FiltroSalvo.Comprador.stLista.isEmpty());
    EXPECT_TRUE(Cli_cmp07601::FiltroSalvo.AF.stLista.isEmpty());
}

TEST_F(FilterDialogTest, OnlyTheProcessingBranchIsSentWithModuFili) {
    // The login data has to be set before open(), because the dialog already comes up with the
    // processing branch in its list.
    fw_.loginData().moduFili = true;
    Dialog& d = open();
    EXPECT_EQ(d.stPesqFiliDest, QStringLiteral("_0002_"));
    d.stPesqFiliDest = QStringLiteral("_0009_");  // as if changed meanwhile
    fw_.expectError(kServerDown);
    confirm();
    ASSERT_EQ(sent_.size(), 16u);
    // Argument 11 is taken from the processing branch again at confirmation, so the altered text
    // "_0009_" has no effect.
    EXPECT_EQ(sent_[10].value, QVariant(QStringLiteral("_0002_")));
}

// The two inputs are the dialog's list texts; the two results are what the request sends as
// arguments 14 and 11.
struct ListCase {
    const char* name;
    QString stPesqAF;
    QString stPesqFiliDest;
    QString nrAutoForn;
    QString filiDest;
};

TEST(AFLists, SplitTheChosenAFKeys) {
    // With "T" as the AF text the branches pass through untouched. Any other text replaces them:
    // "_000100020000000123_" gives number 0000000123 and branch 0001 even though the branches said
    // "T". A lone bar holds no key, so both results are just the bar.
    const ListCase cases[] = {
        {"NothingChosen", "T", "_0001_0002_", "T", "_0001_0002_"},
        {"NothingChosenAllBranches", "T", "T", "T", "T"},
        {"OneAF", "_000100020000000123_", "T", "_0000000123_", "_0001_"},
        {"TwoBranches", "_000100020000012345_000300040000067890_", "_0009_",
         "_0000012345_0000067890_", "_0001_0003_"},
        {"JustTheBar", "_", "_0001_", "_", "_"},
    };
    for (const ListCase& c : cases) {
        const Cli_cmp07601::AFLists l = Cli_cmp07601::afLists(c.stPesqAF, c.stPesqFiliDest);
        EXPECT_EQ(l.nrAutoForn, c.nrAutoForn) << c.name;
        EXPECT_EQ(l.filiDest, c.filiDest) << c.name;
    }
}

TEST(ProductToBound, PadsWithZToTwentyCharacters) {
    // "12" gets eighteen Z, and an empty code becomes twenty of them. A code of twenty characters
    // stays as it is, and a longer one is not cut. As Z sorts after the digits in ASCII, the
    // filled bound also lies above longer codes that begin with the same digits.
    const std::pair<QString, QString> cases[] = {
        {"", "ZZZZZZZZZZZZZZZZZZZZ"},
        {"12", "12ZZZZZZZZZZZZZZZZZZ"},
        {"0102001", "0102001ZZZZZZZZZZZZZ"},
        {"12345678901234567890", "12345678901234567890"},
        {"1234567890123456789012", "1234567890123456789012"},
    };
    for (const auto& [code, sent] : cases)
        EXPECT_EQ(Cli_cmp07601::productToBound(code), sent) << code.toStdString();
}

TEST(MaskedValue, DropsTheMaskLiteralsAndBlanks) {
    struct Case {
        QString mask;
        QString typed;
        QString value;
    };
    // QLineEdit::text() keeps the literals of a mask, so an untouched "99.99.99.9999" field reads
    // as "..." and must still count as empty. In the last mask the escaped A is a literal too, so
    // dropping punctuation alone would not do. Without a mask only the outer blanks go.
    const Case cases[] = {
        {"99.99.99.9999;_", "0102001", "0102001"},
        {"99.99.99.9999;_", "", ""},
        {"0000000000; ", "12", "12"},
        {"0000000000; ", "", ""},
        {"", "  0102 ", "0102"},
        {"\\A-999;_", "12", "12"},
    };
    for (const Case& c : cases) {
        QLineEdit e;
        // The mask has to be in place before the text, so that the text is laid out between its
        // literals.
        e.setInputMask(c.mask);
        e.setText(c.typed);
        EXPECT_EQ(Cli_cmp07601::maskedValue(e), c.value)
            << c.mask.toStdString() << " / " << c.typed.toStdString();
    }
}

// --- the answer ---------------------------------------------------------------------------

class AnswerTest : public FilterDialogTest {
  protected:
    // A previous list of two AFs, one approval and one rejection mark.
    void previousState() {
        // The two-AF list differs in size from the lists the tests answer with, 3 and 0, so a
        // record count tells which one is loaded.
        aprova_->cdsAprova.setData(afList(2));
        for (af::ClientDataSet* t :
             {&aprova_->cdsAuxItAprovaGeral, &aprova_->cdsAuxItAprovaGeral1}) {
            // The table is closed before its fields are redefined, and CreateDataSet() opens it
            // with the new field so that a record can be appended. One row in each table is the
            // mark the tests look for.
            t->Close();
            t->clearFields();
            t->addField(QStringLiteral("CDPRODUTO"), af::FieldType::Text, 10);
            t->CreateDataSet();
            t->AppendRecord({QStringLiteral("20001")});
        }
    }
};

TEST_F(AnswerTest, AFailedRequestKeepsTheDialogOpenAndTheListAndMarks) {
    previousState();
    // This flag lives outside the dialog and could hold an earlier result, so it gets a known
    // value before the check below.
    Cli_cmp07601::boModalResult = false;
    Dialog& d = openValid();
    fw_.expectError(kServerDown);
    confirm();
    EXPECT_EQ(calls_, 1);
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(Cli_cmp07601::boFilCriado);
    EXPECT_FALSE(Cli_cmp07601::boModalResult);
    EXPECT_EQ(aprova_->cdsAprova.RecordCount(), 2);
    // The marks must survive a failure, so the request may not empty them before an answer has
    // arrived.
    EXPECT_EQ(aprova_->cdsAuxItAprovaGeral.RecordCount(), 1);
    EXPECT_EQ(aprova_->cdsAuxItAprovaGeral1.RecordCount(), 1);
    // Calling back() on an empty history would be undefined, so the test stops here if the
    // indicator was never shown.
    ASSERT_FALSE(fw_.busyHistory().empty());
    EXPECT_EQ(fw_.busyHistory().back().first, int(af::bkListData));
    EXPECT_EQ(fw_.busyHistory().back().second, aprova_->msgPadrao.Msg(QStringLiteral("Get_Data")));
}

TEST_F(AnswerTest, AnAnswerThatIsNoPacketKeepsTheListAndMarks) {
    previousState();
    Dialog& d = openValid();
    // The call itself succeeds, but its content is a text where a data packet is expected. This
    // reaches the check of the answer and not the handling of a failed call.
    answer = [] {
        return QVariant::fromValue(af::ServerResult{true, {}, QStringLiteral("não é pacote")});
    };
    fw_.expect(
        af::test::PromptKind::Message,
        [](const af::test::Prompt& p) {
            return p.text == QStringLiteral("Resposta inválida do servidor para GetAprovaAF.");
        },
        QStringLiteral("the malformed-reply refusal"));
    confirm();
    EXPECT_TRUE(d.isVisible());
    // A malformed answer must be refused before anything is replaced or emptied, so the old list
    // and both marks are still whole.
    EXPECT_EQ(aprova_->cdsAprova.RecordCount(), 2);
    EXPECT_EQ(aprova_->cdsAuxItAprovaGeral.RecordCount(), 1);
    EXPECT_EQ(aprova_->cdsAuxItAprovaGeral1.RecordCount(), 1);
}

TEST_F(AnswerTest, ASuccessfulAnswerReplacesTheListAfterEmptyingTheMarksAndClosesTheDialog) {
    previousState();
    Dialog& d = openValid();
    // The packet is captured by value, so the lambda still owns it when confirm() asks for the
    // answer.
    answer = [p = afList(3)] { return okResult(p); };
    // The load moves the list onto its first AF: the marks are gone by then.
    int marksSeenByTheLoad = -1;
    // The handler is attached after previousState(), so the first load does not trigger it. The
    // starting value of -1 tells a handler that never ran from one that found no marks.
    aprova_->cdsAprova.AfterScroll = [&](af::ClientDataSet&) {
        marksSeenByTheLoad = aprova_->cdsAuxItAprovaGeral.RecordCount() +
                             aprova_->cdsAuxItAprovaGeral1.RecordCount();
    };
    confirm();
    // The sum is 0 only if both tables were empty. Loading first and emptying afterwards would
    // show the new list's first AF together with the old marks.
    EXPECT_EQ(marksSeenByTheLoad, 0);
    EXPECT_EQ(aprova_->cdsAprova.RecordCount(), 3);
    EXPECT_EQ(aprova_->cdsAprova.RecNo(), 1);
    EXPECT_TRUE(aprova_->vaCacheItens.isEmpty());
    EXPECT_TRUE(Cli_cmp07601::boModalResult);
    EXPECT_FALSE(d.isVisible());
    EXPECT_FALSE(Cli_cmp07601::boFilCriado);
    // The result is reported twice: through the dialog's own modal result and through
    // boModalResult, while boFilCriado goes back to false.
    EXPECT_EQ(d.ModalResult(), int(af::mrOk));
    EXPECT_EQ(fw_.busyDepth(), 0);
}

TEST_F(AnswerTest, AnEmptyAnswerEmptiesTheListAndTheMarks) {
    previousState();
    openValid();
    answer = [p = afList(0)] { return okResult(p); };
    confirm();
    // An answer without rows is a success and not an error: the data set is open with no records,
    // the old marks are gone and the dialog counts as confirmed.
    EXPECT_TRUE(aprova_->cdsAprova.Active());
    EXPECT_TRUE(aprova_->cdsAprova.IsEmpty());
    EXPECT_TRUE(aprova_->cdsAuxItAprovaGeral.IsEmpty());
    EXPECT_TRUE(aprova_->cdsAuxItAprovaGeral1.IsEmpty());
    EXPECT_TRUE(Cli_cmp07601::boModalResult);
}

}  // namespace
}  // namespace filtertest
