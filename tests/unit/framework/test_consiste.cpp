/*
 * Exercises the input helpers behind forms: padding codes, reading dates, applying masks,
 * validating a code against a dataset, picking rows and sending mail. Pure conversions are checked
 * through tables of input and expected output. Helpers that prompt or hand over mail run against a
 * ScriptedFramework, where the expectation is queued first, the helper is called, and
 * verifyAllConsumed confirms that it was used. Refusals share one pattern: the message is shown,
 * then EAbort is thrown, and the tests check that stored values survive it.
 */
#include "platform/dataset/ClientDataSet.h"
#include "platform/framework/Consiste.h"
#include "platform/framework/HostUnits.h"
#include "platform/framework/Pesquisa.h"
#include "tests/support/ScriptedFramework.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

using af::test::ScriptedFramework;

TEST(Consiste, AjustaLeftPadsCodesToTheirLength) {
    struct Case {
        const char* in;
        int len;
        const char* out;
    };
    // Input is trimmed before zeros are added: " 7 " with length 4 becomes "7" and then "0007".
    // Text already longer than the length is not cut, and blank input stays empty instead of
    // turning into a row of zeros.
    const Case cases[] = {
        {"12", 5, "00012"}, {" 7 ", 4, "0007"}, {"12345", 5, "12345"}, {"123456", 5, "123456"},
        {"", 5, ""},        {"   ", 5, ""},     {"A1", 4, "00A1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Consiste::Ajusta(QString::fromUtf8(c.in), c.len), QString::fromUtf8(c.out))
            << c.in;
}

TEST(Consiste, ReadDateCompletesFromTodayAndRefusesImpossibleDates) {
    // A fixed day keeps the expected month and year independent of when the test runs.
    const QDate today(2024, 3, 10);
    struct Case {
        const char* in;
        QDate out;
    };
    // Missing parts come from today: "5" gives 5 March 2024 and "15/04" gives 15 April 2024.
    // Digits without separators are split by count, so "1504" is day and month and "150423" adds a
    // two-digit year, while the three digits of "123" are refused. Unfilled mask positions, as
    // underscores or blanks, count as missing. For two-digit years the century changes between 73,
    // read as 2073, and 75, read as 1975.
    const Case cases[] = {
        {"5", QDate(2024, 3, 5)},
        {"15", QDate(2024, 3, 15)},
        {"15/04", QDate(2024, 4, 15)},
        {"15/04/23", QDate(2023, 4, 15)},
        {"15/04/1999", QDate(1999, 4, 15)},
        {"1504", QDate(2024, 4, 15)},
        {"150423", QDate(2023, 4, 15)},
        {"15042025", QDate(2025, 4, 15)},
        {"12/__/____", QDate(2024, 3, 12)},
        {"12/  /    ", QDate(2024, 3, 12)},
        {"01-02-2024", QDate(2024, 2, 1)},
        {"29/02/2024", QDate(2024, 2, 29)},
        {"1/1/73", QDate(2073, 1, 1)},
        {"1/1/75", QDate(1975, 1, 1)},
        {"31/02", QDate()},
        {"29/02/2023", QDate()},
        {"32", QDate()},
        {"00/01", QDate()},
        {"15/13", QDate()},
        {"123", QDate()},
        {"1/2/3/4", QDate()},
        {"1/2/20245", QDate()},
        {"", QDate()},
        {"//", QDate()},
    };
    for (const Case& c : cases) {
        const auto got = Consiste::ReadDate(QString::fromUtf8(c.in), today);
        // An invalid QDate in the table marks input that must be refused.
        if (c.out.isValid()) {
            // ASSERT ends the test here, because the next line would otherwise dereference an
            // empty optional.
            ASSERT_TRUE(got.has_value()) << c.in;
            EXPECT_EQ(*got, c.out) << c.in;
        } else {
            // The message dereferences the result, which is fine because it is evaluated only when
            // the check fails, that is, when a date is present.
            EXPECT_FALSE(got.has_value()) << c.in << " read as " << got->toString().toStdString();
        }
    }
}

// Provides one empty date field in a freshly appended record. The framework is declared before the
// dataset, so it is destroyed after it.
class DateField : public ::testing::Test {
  protected:
    void SetUp() override {
        // The helpers complete dates from this clock. The afternoon time matters as well: a stored
        // value that kept it would fail the midnight checks.
        fw.setNow(QDateTime(QDate(2024, 3, 10), QTime(15, 30)));
        ds.addField(QStringLiteral("DTNOVAENTRAF"), af::FieldType::DateTime);
        ds.CreateDataSet();
        ds.Append();
    }
    af::Field& field() { return ds.FieldByName(u"DTNOVAENTRAF"); }
    ScriptedFramework fw;
    af::ClientDataSet ds;
};

TEST_F(DateField, DateSetTextStoresTheCompletedDateAtMidnight) {
    Consiste::DateSetText(field(), QStringLiteral("15/04"));
    EXPECT_EQ(field().AsDateTime(), QDateTime(QDate(2024, 4, 15), QTime(0, 0)));
    // A second entry replaces the first and takes its month from the clock, not from the April
    // date already stored: "7" becomes 7 March.
    Consiste::DateSetText(field(), QStringLiteral("7"));
    EXPECT_EQ(field().AsDateTime(), QDateTime(QDate(2024, 3, 7), QTime(0, 0)));
    fw.verifyAllConsumed();
}

TEST_F(DateField, DateSetTextWithoutDigitsClearsTheField) {
    // Gives the field a value first, since a new record's field would pass the null check without
    // any clearing.
    Consiste::DateSetText(field(), QStringLiteral("15/04"));
    // ReadDate gives no date for empty input and impossible input alike, yet here a mask without
    // digits clears the field silently, while "31/02" in the next test is an error.
    Consiste::DateSetText(field(), QStringLiteral("  /  /    "));
    EXPECT_TRUE(field().IsNull());
}

TEST_F(DateField, DateSetTextRefusesAnImpossibleDateAndKeepsTheValue) {
    Consiste::DateSetText(field(), QStringLiteral("15/04"));
    fw.expectError(QStringLiteral("Data inválida."));
    EXPECT_THROW(Consiste::DateSetText(field(), QStringLiteral("31/02")), af::EAbort);
    // The refusal comes before the field is written, so the earlier date is still there.
    EXPECT_EQ(field().AsDateTime().date(), QDate(2024, 4, 15));
    fw.verifyAllConsumed();
}

TEST(Consiste, EmptyStringIsTrueForBlanksAndLineBreaksOnly) {
    struct Case {
        QString in;
        bool empty;
    };
    const Case cases[] = {{QString(), true},
                          {QStringLiteral(""), true},
                          {QStringLiteral("   "), true},
                          {QStringLiteral(" \r\n\t"), true},
                          {QStringLiteral(" a "), false},
                          {QStringLiteral("0"), false}};
    for (const Case& c : cases)
        EXPECT_EQ(Consiste::EmptyString(c.in), c.empty) << c.in.toStdString();
}

TEST(Consiste, MensErroShowsTheTextAndAbortsOnlyWhenAsked) {
    ScriptedFramework fw;
    fw.expectError(QStringLiteral("primeiro"));
    fw.expectError(QStringLiteral("segundo"));
    // The text is shown in both calls; the flag decides only whether EAbort follows.
    EXPECT_NO_THROW(Consiste::MensErro(QStringLiteral("primeiro"), false));
    EXPECT_THROW(Consiste::MensErro(QStringLiteral("segundo"), true), af::EAbort);
    EXPECT_TRUE(fw.verifyAllConsumed());
}

TEST(Consiste, RegistrationMasksFormatByPersonType) {
    // Digits fill the mask from the left and its separators are inserted on the way: eleven digits
    // for type F, fourteen for type J below.
    EXPECT_EQ(Consiste::FormatMaskText(Consiste::PictPess(QStringLiteral("F")),
                                       QStringLiteral("12345678901")),
              QStringLiteral("123.456.789-01"));
    EXPECT_EQ(Consiste::FormatMaskText(Consiste::PictPess(QStringLiteral("J")),
                                       QStringLiteral("12345678000190")),
              QStringLiteral("12.345.678/0001-90"));
    // Type O imposes no layout, so letters and digits come back unchanged.
    EXPECT_EQ(
        Consiste::FormatMaskText(Consiste::PictPess(QStringLiteral("O")), QStringLiteral("ABC9")),
        QStringLiteral("ABC9"));
    // Short values are not padded; long ones keep their extra digits.
    EXPECT_EQ(Consiste::FormatMaskText(QStringLiteral("999.999"), QStringLiteral("1234")),
              QStringLiteral("123.4"));
    // Once the mask is used up the rest is appended as it stands: 12, the hyphen, 3 for the last
    // position, then 45.
    EXPECT_EQ(Consiste::FormatMaskText(QStringLiteral("99-9"), QStringLiteral("12345")),
              QStringLiteral("12-345"));
}

TEST(Consiste, NomeSemanaNamesEveryWeekday) {
    const char* names[] = {"Domingo",      "Segunda-feira", "Terça-feira", "Quarta-feira",
                           "Quinta-feira", "Sexta-feira",   "Sábado"};
    for (int i = 0; i < 7; ++i)  // 10 March 2024 is a Sunday
        EXPECT_EQ(Consiste::NomeSemana(QDate(2024, 3, 10 + i)), QString::fromUtf8(names[i]));
    // An invalid date gives an empty name rather than an index outside the week.
    EXPECT_EQ(Consiste::NomeSemana(QDate()), QString());
}

TEST(Consiste, SetChildEnabledSwitchesTheChildrenNotTheParent) {
    QWidget parent;
    // The parent owns both children and deletes them when it goes out of scope.
    auto* a = new QWidget(&parent);
    auto* b = new QWidget(&parent);
    Consiste::SetChildEnabled(&parent, false);
    // Qt disables children along with their parent, so checking the children alone could not tell
    // the two ways apart.
    EXPECT_TRUE(parent.isEnabled());
    EXPECT_FALSE(a->isEnabled());
    EXPECT_FALSE(b->isEnabled());
    Consiste::SetChildEnabled(&parent, true);
    EXPECT_TRUE(a->isEnabled() && b->isEnabled());
}

TEST(Pesqlista, SelectionListsRoundTrip) {
    struct Case {
        const char* list;
        QStringList keys;
    };
    // Keys sit between underscores. "T" and "_" contain none, so they read as an empty list.
    const Case cases[] = {
        {"_0001_0003_", {"0001", "0003"}}, {"", {}}, {"T", {}}, {"_", {}}, {"_A_", {"A"}}};
    for (const Case& c : cases) {
        EXPECT_EQ(Pesqlista::ListaParaChaves(QString::fromUtf8(c.list)), c.keys) << c.list;
        // The comparison is made on keys, not on text, because several texts, such as "T" and an
        // empty one, stand for the same empty list.
        const QString back = Pesqlista::ChavesParaLista(c.keys);
        EXPECT_EQ(Pesqlista::ListaParaChaves(back), c.keys) << c.list;
    }
    // Repeated and empty keys are dropped while the order of first appearance is kept.
    EXPECT_EQ(Pesqlista::ChavesParaLista({"1", "2", "1", ""}), QStringLiteral("_1_2_"));
}

TEST(Stutmapi, SendMailSplitsTheListsAndRefusesBeforeHandingOver) {
    ScriptedFramework fw;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("AF1.PDF"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    af::MailMessage seen;
    // The callback keeps the message for the checks below, and its return value becomes the result
    // of SendMail.
    fw.expectMail([&](const af::MailMessage& m) {
        seen = m;
        return af::mapiSuccess;
    });
    const int options = Stutmapi::mapiOptions({af::moDialog});
    EXPECT_EQ(Stutmapi::SendMail(QStringLiteral("Assunto"), QStringLiteral("Corpo"),
                                 QStringLiteral("Fornecedor<f@x.com>; b@y.com ;"), QString(),
                                 QString(), file, QStringLiteral(";"), options),
              af::mapiSuccess);
    // Entries are trimmed and the empty one after the last separator is discarded, leaving two
    // recipients.
    EXPECT_EQ(seen.to, (QStringList{"Fornecedor<f@x.com>", "b@y.com"}));
    EXPECT_EQ(seen.attachments, QStringList{file});
    // mapiOptions turns the enumerator into a bit, here 1 << 2, and SendMail passes it on
    // unchanged.
    EXPECT_EQ(seen.options, 1 << 2);

    // Neither of these reaches the mail client (an unexpected hand-over would fail the test).
    EXPECT_EQ(Stutmapi::SendMail(QStringLiteral("A"), QString(), QStringLiteral(" ; "), {}, {}, {},
                                 QStringLiteral(";"), 0),
              af::mapiInvalidRecips);
    // The recipient is valid this time, so the missing file alone causes the refusal.
    EXPECT_EQ(Stutmapi::SendMail(QStringLiteral("A"), QString(), QStringLiteral("a@b.c"), {}, {},
                                 dir.filePath(QStringLiteral("falta.pdf")), QStringLiteral(";"), 0),
              af::mapiAttachmentNotFound);
    fw.verifyAllConsumed();
}

TEST(Tabvalid, ValidExFindsTheCodeOrRefusesWithTheMessage) {
    ScriptedFramework fw;
    af::ClientDataSet ds;
    ds.addField(QStringLiteral("CDPRODUTO"), af::FieldType::Text, 10);
    ds.addField(QStringLiteral("CDARVPROD"), af::FieldType::Text, 20);
    ds.CreateDataSet();
    ds.AppendRecord({QStringLiteral("P1"), QStringLiteral("01.01")});
    ds.AppendRecord({QStringLiteral("P2"), QStringLiteral("01.02")});

    QString code = QStringLiteral("01.02");
    // With no options the code is compared with CDARVPROD, and success leaves the dataset on the
    // matching record, here P2.
    EXPECT_TRUE(Tabvalid::ValidEx(ds, Tabvalid::ckProduto, code, 0, QString(), true));
    EXPECT_EQ(ds.FieldByName(u"CDPRODUTO").AsString(), QStringLiteral("P2"));

    code = QStringLiteral("P1");
    // The option is a bit number that must be shifted into the mask. It switches the lookup to
    // CDPRODUTO, so the internal code P1 is found.
    EXPECT_TRUE(Tabvalid::ValidEx(ds, Tabvalid::ckProduto, code, 1 << Tabvalid::voCodigoInterno,
                                  QString(), true));
    EXPECT_EQ(ds.FieldByName(u"CDARVPROD").AsString(), QStringLiteral("01.01"));

    code = QStringLiteral("09.99");
    // With false as last argument a missing code is reported by the result alone; with true, as
    // below, the message is shown and EAbort is thrown.
    EXPECT_FALSE(Tabvalid::ValidEx(ds, Tabvalid::ckProduto, code, 0, QString(), false));
    fw.expectError(QStringLiteral("Produto não cadastrado."));
    EXPECT_THROW(Tabvalid::ValidEx(ds, Tabvalid::ckProduto, code, 0,
                                   QStringLiteral("Produto não cadastrado."), true),
                 af::EAbort);
    fw.verifyAllConsumed();
}

TEST(Pesqlista, PesquisaListaPreselectsAndWritesTheKeys) {
    ScriptedFramework fw;
    af::ClientDataSet ds;
    ds.addField(QStringLiteral("CDFILIAL"), af::FieldType::Text, 4);
    ds.CreateDataSet();
    QString list = QStringLiteral("_0001_");
    // The matcher checks what the picker receives: "_0001_" must already be split into the key
    // 0001. The lambda is called at once, so the answer is built when the expectation is queued.
    fw.expect(
        af::test::PromptKind::PickRows,
        [](const af::test::Prompt& p) {
            return p.keys == QStringList{"0001"} && p.keyField == "CDFILIAL";
        },
        QStringLiteral("list picker with 0001 preselected"),
        [] {
            af::test::Answer a;
            a.keys = {"0002", "0003"};
            return a;
        }());
    EXPECT_TRUE(Pesqlista::PesquisaLista(ds, QStringLiteral("CDFILIAL"),
                                         QStringLiteral("Filial Destino"), list));
    EXPECT_EQ(list, QStringLiteral("_0002_0003_"));
    // std::nullopt plays a cancelled picker. The call then returns false and must leave the
    // caller's list as it was.
    fw.expectPickRows(QStringLiteral("Filial Destino"), std::nullopt);
    EXPECT_FALSE(Pesqlista::PesquisaLista(ds, QStringLiteral("CDFILIAL"),
                                          QStringLiteral("Filial Destino"), list));
    EXPECT_EQ(list, QStringLiteral("_0002_0003_"));
    fw.verifyAllConsumed();
}
