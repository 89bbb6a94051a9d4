// The filter dialog's lookups without a server: the fifteen GetAF arguments as sent, the
// supplier picker's display texts, a failed lookup call and the grouping code's change.
#include "tests/unit/filter/FilterFixture.h"

#include "platform/dataset/Field.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <map>

namespace filtertest {
namespace {

using Dialog = TfrmFiltroAprovacao;

TEST_F(FilterDialogTest, TheAFPickerSendsTheFifteenArguments) {
    // An unset date is expected as the zero date, still of date kind; arguments 3, 4, 6 and 7
    // carry it while the flags 5 and 8 that follow each pair are "T".
    const SentArg zero = date(af::dateTimeZero());
    // openValid() with "Lista" for AFs: argument 1 first.
    const std::vector<SentArg> defaults{ref(""),       ref(""),
                                        zero,          zero,
                                        ref("T"),      zero,
                                        zero,          ref("T"),
                                        val(""),       ref("A"),
                                        ref("_0001_"), ref(""),
                                        val(""),       val(QString(20, QLatin1Char('Z'))),
                                        ref("S")};
    // changed holds just the arguments that differ from the defaults. The others are still
    // compared, so a case also shows that its setup leaves them alone.
    struct Case {
        const char* name;
        std::function<void(Dialog&)> setup;
        std::map<int, SentArg> changed;  // by argument number
    };
    const Case cases[] = {
        {"defaults", [](Dialog&) {}, {}},
        {"a \"T\" left by a confirmation goes empty",
         [](Dialog& d) {
             // "Todos" confirmed before: the list texts kept the "T".
             d.stPesqFornecedor = QStringLiteral("T");
             // With an empty change map, arguments 1 and 2 must still go out as "" and not as the
             // "T" stored here.
             d.stPesqComprador = QStringLiteral("T");
         },
         {}},
        {"suppliers and buyers",
         [](Dialog& d) {
             d.rbtListaFornec->setChecked(true);
             d.stPesqFornecedor = QStringLiteral("_1001_");
             d.rbtLComprador->setChecked(true);
             d.stPesqComprador = QStringLiteral("_COMP01_");
         },
         {{1, ref("_1001_")}, {2, ref("_COMP01_")}}},
        {"all branches",
         [](Dialog& d) { d.rbtTFiliDest->setChecked(true); },
         {{11, ref("")}, {12, ref("T")}}},
        {"\"T\" as the branch list",
         [](Dialog& d) {
             // The list text "T" must not reach argument 11: it goes empty and the flag in
             // argument 12 becomes "T", just as with the radio button alone.
             d.rbtTFiliDest->setChecked(true);
             d.stPesqFiliDest = QStringLiteral("T");
         },
         {{11, ref("")}, {12, ref("T")}}},
        {"dates",
         [](Dialog& d) {
             // Each complete range also empties its own flag: arguments 3 and 4 turn 5 from "T" to
             // "", and 6 and 7 do the same to 8.
             d.depDtIniAF->setText(QStringLiteral("01/03/2026"));
             d.depDtFinAF->setText(QStringLiteral("10/03/2026"));
             d.depEntrIni->setText(QStringLiteral("20/03/2026"));
             d.depEntrFim->setText(QStringLiteral("20/04/2026"));
         },
         {{3, date(day(2026, 3, 1))},
          {4, date(day(2026, 3, 10))},
          {5, ref("")},
          {6, date(day(2026, 3, 20))},
          {7, date(day(2026, 4, 20))},
          {8, ref("")}}},
        {"grouping, types, items",
         [](Dialog& d) {
             // The grouping has to be set before the branch list, because changing it empties the
             // branches; in the other order argument 11 would lose "_0002_".
             d.medAgrupFilial->setText(QStringLiteral("12"));
             d.stPesqFiliDest = QStringLiteral("_0002_");
             d.chbManual->setChecked(true);
             d.rbtAlterados->setChecked(true);
         },
         {{9, val("12")}, {10, ref("A_M")}, {11, ref("_0002_")}, {15, ref("N")}}},
        {"products",
         [](Dialog& d) {
             // The lower bound goes out as typed. The upper one is filled with Z to twenty
             // characters: the seven of "0301001" and thirteen Z.
             d.medCdProdIni->setText(QStringLiteral("0102001"));
             d.medCdProdFin->setText(QStringLiteral("0301001"));
         },
         {{13, val("0102001")}, {14, val("0301001ZZZZZZZZZZZZZ")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture, unlike the parameterized tests, so each round opens the
        // dialog again and has to undo its own traces at the end.
        Dialog& d = openValid();
        d.rbtLAF->setChecked(true);
        c.setup(d);
        // The counter would otherwise run on from the previous case and the check for exactly one
        // call would fail from the second case on.
        calls_ = 0;
        // The expectation must stand before the click, since the error appears while the click is
        // handled. A failing call is enough here: the arguments have been recorded by then.
        fw_.expectError(kServerDown);
        QTest::mouseClick(d.sbtPesqAF, Qt::LeftButton);
        // Checked inside the loop so that an error that never appeared is reported under the case
        // that should have raised it.
        fw_.verifyAllConsumed();
        ASSERT_EQ(calls_, 1);
        EXPECT_EQ(method_, QStringLiteral("GetAF"));
        std::vector<SentArg> want = defaults;
        // Argument numbers start at 1 and the vector at 0, so number 11 replaces want[10].
        for (const auto& [number, arg] : c.changed) want[size_t(number - 1)] = arg;
        ASSERT_EQ(sent_.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            // The kind is compared apart from the value, because a ref and a val argument can hold
            // the same text. Comparing the names makes a failure readable.
            EXPECT_EQ(af::variantKindName(sent_[i].kind), af::variantKindName(want[i].kind))
                << "argument " << i + 1;
            EXPECT_EQ(sent_[i].value, want[i].value)
                << "argument " << i + 1 << ": " << sent_[i].value.toString().toStdString();
        }
        // The failed call must have ended the busy indicator as often as it was started.
        EXPECT_EQ(fw_.busyDepth(), 0);
        // Neither grouping nor products are kept by the criteria: cleared for the next case.
        d.hide();
        d.medAgrupFilial->clear();
        d.medCdProdIni->clear();
        d.medCdProdFin->clear();
        // The saved criteria belong to Cli_cmp07601 and not to the dialog, so whatever a case left
        // there would still be present at the next openValid().
        Cli_cmp07601::FiltroSalvo = {};
    }
}

TEST_F(FilterDialogTest, TheSupplierPickerShowsMaskedNumbersAndTypeTexts) {
    Dialog& d = open();
    struct Row {
        const char* type;
        const char* number;
        const char* shownNumber;
        const char* shownType;
    };
    const Row rows[] = {{"J", "12345678000190", "12.345.678/0001-90", "Jurídica"},
                        {"F", "12345678901", "123.456.789-01", "Física"},
                        {"I", "123456", "123456", "Insc. Jurídica"},
                        {"O", "99", "99", "Outros"},
                        {"X", "77", "77", ""}};
    af::DataPacket p;
    // The order of these names fixes the order of the values in appendRow: the number is the third
    // column and the type the fourth.
    for (const char* f :
         {"NMRAZSOCFORN", "NMFANTFORN", "NRINSJURFORN", "IDTPIJURFORN", "CDFORNECED"})
        p.addField(QString::fromLatin1(f), af::FieldType::Text, 40);
    for (const Row& r : rows)
        p.appendRow({QStringLiteral("R"), QStringLiteral("F"), QString::fromLatin1(r.number),
                     QString::fromLatin1(r.type), QStringLiteral("1")});
    d.cdsPesqForn.setData(p);
    const int nr = d.cdsPesqForn.fieldIndex(u"NRINSJURFORN"),
              tp = d.cdsPesqForn.fieldIndex(u"IDTPIJURFORN");
    for (int i = 0; i < int(std::size(rows)); ++i) {
        SCOPED_TRACE(rows[i].type);
        EXPECT_EQ(d.cdsPesqForn.DisplayTextAt(i, nr), QString::fromUtf8(rows[i].shownNumber));
        // The expected texts hold accented letters and need fromUtf8; the codes and numbers are
        // plain ASCII, for which fromLatin1 is enough.
        EXPECT_EQ(d.cdsPesqForn.DisplayTextAt(i, tp), QString::fromUtf8(rows[i].shownType));
        // The mask belongs to the display only. The value read back must still be the bare digits,
        // for example 12345678000190 without dots, slash or hyphen.
        EXPECT_EQ(d.cdsPesqForn.DisplayValue(i, nr).toString(), QString::fromLatin1(rows[i].number))
            << "the stored value";
    }
    EXPECT_EQ(d.cdsPesqForn.FieldByName(u"NRINSJURFORN").DisplayLabel(),
              QStringLiteral("Inscrição"));
    // The column is part of the packet but must stay out of the picker's grid.
    EXPECT_FALSE(d.cdsPesqForn.FieldByName(u"CDFORNECED").Visible());
}

TEST_F(FilterDialogTest, AFailedGroupingCallHidesTheBusyIndicatorAndKeepsTheFocusOnTheCode) {
    Dialog& d = openValid();
    d.medAgrupFilial->setText(QStringLiteral("12"));
    EXPECT_TRUE(d.stPesqFiliDest.isEmpty()) << "a change of the grouping empties the branches";
    // The focus is first put on another control; otherwise the last check could pass without the
    // failed call having moved it to the code.
    d.medCdProdIni->setFocus();
    ASSERT_EQ(d.focusWidget(), d.medCdProdIni);
    fw_.expectError(kServerDown);
    // runAction gives false when an error ended the action, so this shows that Vd_AgrupFilial does
    // not swallow the failure.
    EXPECT_FALSE(af::runAction([&] { d.Vd_AgrupFilial(); }));
    EXPECT_EQ(method_, QStringLiteral("GetAgrupFili"));
    EXPECT_EQ(fw_.busyDepth(), 0);
    EXPECT_EQ(d.focusWidget(), d.medAgrupFilial);
}

}  // namespace
}  // namespace filtertest
