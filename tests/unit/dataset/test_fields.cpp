// Typed fields: values, widths, old values, texts and formats.
#include "Fixtures.h"

#include <optional>

using namespace af;
using namespace af::test;

// OldValue depends on the state of the dataset. In browse it equals the current value, during an
// edit it is the last posted value, and during an insert it is null. QTORIG goes through 10, 15
// and 16 so that each state gives a different number.
TEST(Field, OldValueIsTheValueBeforeTheCurrentEdit) {
    auto ds = itemTable();
    Field& qt = ds->FieldByName(u"QTORIG");
    EXPECT_EQ(qt.OldValue().toDouble(), 10.0) << "browse: the current value";
    ds->Edit();
    qt.setAsFloat(15);
    EXPECT_EQ(qt.AsFloat(), 15.0);
    EXPECT_EQ(qt.OldValue().toDouble(), 10.0);
    ds->Post();
    EXPECT_EQ(qt.OldValue().toDouble(), 15.0);
    // A second edit is needed to tell the last posted value from the loaded one. After one Post
    // these are 15 and 10, so an OldValue kept from loading would show up here.
    ds->Edit();
    qt.setAsFloat(16);
    EXPECT_EQ(qt.OldValue().toDouble(), 15.0) << "the last posted value, not the loaded one";
    // Cancel goes back to the posted 15 and must not undo the earlier Post.
    ds->Cancel();
    EXPECT_EQ(qt.AsFloat(), 15.0);
    ds->Append();
    EXPECT_TRUE(qt.OldValue().isNull()) << "insert: nothing before";
}

struct TextWidthCase {
    const char* name;
    FieldType type;
    int size;
    QString given;
    // An invalid QVariant here means that the field must hold null.
    QVariant stored;
};

class TextWidth : public ::testing::TestWithParam<TextWidthCase> {};

// The value is compared both before and after Post, so the cut has to happen when the text is
// assigned and Post must not change it again.
TEST_P(TextWidth, TextsAreCutToTheFieldWidth) {
    const auto& c = GetParam();
    ClientDataSet ds;
    ds.addField("F", c.type, c.size);
    ds.CreateDataSet();
    ds.Append();
    // The lower-case name is deliberate: the field was added as "F", and the look-up ignores case.
    ds.FieldByName(u"f").setAsString(c.given);
    EXPECT_EQ(ds.FieldByName(u"F").AsVariant(), c.stored);
    ds.Post();
    EXPECT_EQ(ds.FieldByName(u"F").AsVariant(), c.stored);
}

// Text beyond the width is dropped from the right, so "000123" in four characters becomes "0001".
// FixedText also loses its trailing blanks ("N  " becomes "N") while Text of the same width keeps
// them. An empty text is stored as null, and a Memo with size 0 takes 3000 characters uncut.
INSTANTIATE_TEST_SUITE_P(
    Widths, TextWidth,
    ::testing::Values(TextWidthCase{"Fits", FieldType::Text, 4, "0001", QString("0001")},
                      TextWidthCase{"Longer", FieldType::Text, 4, "000123", QString("0001")},
                      TextWidthCase{"Empty", FieldType::Text, 4, "", QVariant()},
                      TextWidthCase{"FixedFlag", FieldType::FixedText, 1, "S", QString("S")},
                      TextWidthCase{"FixedLongerCut", FieldType::FixedText, 1, "SN", QString("S")},
                      TextWidthCase{"FixedPaddedKeepsNoBlanks", FieldType::FixedText, 3, "N  ",
                                    QString("N")},
                      TextWidthCase{"TextKeepsBlanks", FieldType::Text, 3, "N  ", QString("N  ")},
                      TextWidthCase{"MemoHasNoLimit", FieldType::Memo, 0, QString(3000, 'x'),
                                    QString(3000, 'x')}),
    [](const auto& info) { return std::string(info.param.name); });

struct FormatCase {
    const char* name;
    FieldType type;
    QString displayFormat;
    QVariant value;
    QString display;
    QString edit;
};

class Formats : public ::testing::TestWithParam<FormatCase> {};

// DisplayText is what a reader sees and Text is what an editor starts from. Both are read from the
// row still being inserted, so the formats must work on the edit buffer without a Post.
TEST_P(Formats, DisplayAndEditTexts) {
    const auto& c = GetParam();
    ClientDataSet ds;
    // The reference is taken before CreateDataSet and used after it, so creating the dataset must
    // not replace or move its Field objects.
    Field& f = ds.addField("F", c.type, c.type == FieldType::Text ? 10 : 0);
    f.setDisplayFormat(c.displayFormat);
    ds.CreateDataSet();
    ds.Append();
    f.setAsVariant(c.value);
    EXPECT_EQ(f.DisplayText(), c.display);
    EXPECT_EQ(f.Text(), c.edit);
}

// Patterns use a dot for decimals and a comma for thousands, but the result has the Brazilian
// marks: 1234.5 with "####,##0.00000" gives "1.234,50000". A # decimal is not padded, so 2.5 with
// "0.##" gives "2,5". A number format also shapes the edit text, whereas a date format changes the
// display only, so "dd/MM/yy" still leaves the full date and time to edit. Without a format, a
// midnight time is left out. The first half of "Sim;Não" is the text for true.
INSTANTIATE_TEST_SUITE_P(
    PtBr, Formats,
    ::testing::Values(
        FormatCase{"Total", FieldType::Float, "####,##0.00000", 1234.5, "1.234,50000",
                   "1.234,50000"},
        FormatCase{"TotalMillions", FieldType::Float, "####,##0.00000", 1234567.891,
                   "1.234.567,89100", "1.234.567,89100"},
        FormatCase{"Quantity", FieldType::Float, "###,##0.000", 0.5, "0,500", "0,500"},
        FormatCase{"QuantityNegative", FieldType::Float, "###,##0.000", -1500.25, "-1.500,250",
                   "-1.500,250"},
        FormatCase{"QuantityRounds", FieldType::Float, "###,##0.000", 2.0004, "2,000", "2,000"},
        FormatCase{"OptionalDecimals", FieldType::Float, "0.##", 2.5, "2,5", "2,5"},
        FormatCase{"NoFormat", FieldType::Float, "", 1234.5, "1234,5", "1234,5"},
        FormatCase{"Integer", FieldType::Integer, "", qint64(42), "42", "42"},
        FormatCase{"NullNumber", FieldType::Float, "###,##0.000", QVariant(), "", ""},
        FormatCase{"Date", FieldType::DateTime, "", dt(2024, 5, 7), "07/05/2024", "07/05/2024"},
        FormatCase{"DateWithTime", FieldType::DateTime, "", dt(2024, 5, 7, 14, 30),
                   "07/05/2024 14:30:00", "07/05/2024 14:30:00"},
        FormatCase{"DateFormatted", FieldType::DateTime, "dd/MM/yy", dt(2024, 5, 7, 14, 30),
                   "07/05/24", "07/05/2024 14:30:00"},
        FormatCase{"Boolean", FieldType::Boolean, "Sim;Não", true, "Sim", "Sim"}),
    [](const auto& info) { return std::string(info.param.name); });

struct SetTextCase {
    const char* name;
    FieldType type;
    QString text;
    QVariant stored;  // invalid QVariant with `refused`
    bool refused;
};

class SetText : public ::testing::TestWithParam<SetTextCase> {};

// setText parses by field kind. An accepted text must give exactly the stored value, and a refused
// one must throw and leave the field untouched.
TEST_P(SetText, ParsesTheTextForTheFieldKind) {
    const auto& c = GetParam();
    ClientDataSet ds;
    Field& f = ds.addField("QTNOVAPROGAF", c.type);
    ds.CreateDataSet();
    ds.Append();
    if (c.refused) {
        // A try block is used instead of EXPECT_THROW because the message is checked too: it must
        // name the field, so that a user with many fields on screen knows which one was refused.
        try {
            f.setText(c.text);
            FAIL() << "accepted " << c.text.toStdString();
        } catch (const DataSetError& e) {
            EXPECT_TRUE(e.message().contains("QTNOVAPROGAF")) << e.what();
        }
        // The row was just appended, so null here shows that nothing of the refused text was
        // stored.
        EXPECT_TRUE(f.IsNull());
        return;
    }
    f.setText(c.text);
    EXPECT_EQ(f.AsVariant(), c.stored);
}

// A dot is a thousands mark in "1.234,5" but a decimal point in "2.75", so both forms must be kept
// apart. Blank text gives null, not zero. "1,5" is refused for an Integer instead of being
// rounded, and 31/02/2024 is refused instead of rolling over into March. A time may leave out its
// seconds, and ISO dates are taken as well.
INSTANTIATE_TEST_SUITE_P(
    PtBr, SetText,
    ::testing::Values(
        SetTextCase{"LocaleDecimal", FieldType::Float, "1,5", 1.5, false},
        SetTextCase{"LocaleThousands", FieldType::Float, "1.234,5", 1234.5, false},
        SetTextCase{"PlainDot", FieldType::Float, "2.75", 2.75, false},
        SetTextCase{"EmptyIsNull", FieldType::Float, "  ", QVariant(), false},
        SetTextCase{"NotANumber", FieldType::Float, "1,2x", QVariant(), true},
        SetTextCase{"Integer", FieldType::Integer, "12", qint64(12), false},
        SetTextCase{"IntegerWithDecimals", FieldType::Integer, "1,5", QVariant(), true},
        SetTextCase{"Date", FieldType::DateTime, "15/06/2024", dt(2024, 6, 15), false},
        SetTextCase{"DateTime", FieldType::DateTime, "15/06/2024 08:05", dt(2024, 6, 15, 8, 5),
                    false},
        SetTextCase{"IsoDate", FieldType::DateTime, "2024-06-15", dt(2024, 6, 15), false},
        SetTextCase{"ImpossibleDate", FieldType::DateTime, "31/02/2024", QVariant(), true},
        SetTextCase{"EmptyDate", FieldType::DateTime, "", QVariant(), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Field, TextEventsAndOnChange) {
    auto ds = itemTable();
    Field& just = ds->FieldByName(u"DSJUSTITMAF");
    // The display flag is true for DisplayText and false for Text. Testing it keeps the
    // placeholder out of the editor, where it could otherwise be saved as a real value.
    just.OnGetText = [](Field& f, QString& text, bool display) {
        if (display && f.IsNull()) text = "(sem)";
    };
    // With a handler set, storing the text is the handler's job: setText passes the text on and
    // does not store it itself. The handler calls setAsString, not setText, which would lead back
    // into the handler.
    just.OnSetText = [](Field& f, const QString& text) { f.setAsString(text.toUpper()); };
    std::vector<QString> changes;
    just.OnChange = [&](Field& f) { changes.push_back(f.AsString()); };
    EXPECT_EQ(just.DisplayText(), "(sem)");
    EXPECT_EQ(just.Text(), "");
    ds->Edit();
    just.setText("atraso");
    EXPECT_EQ(just.AsString(), "ATRASO");
    // Exactly one change is expected. If setText also stored the raw text, "atraso" would be
    // listed as well.
    EXPECT_EQ(changes, std::vector<QString>{"ATRASO"});
    // Row numbers start at 0 here, so 1 is the second row, whose stored text is "ok". Reading it
    // must not move the cursor or pick up the buffer of the row being edited.
    EXPECT_EQ(ds->DisplayTextAt(1, just.Index()), "ok")
        << "a row shown by a grid uses its own values";
    EXPECT_EQ(ds->DisplayTextAt(0, just.Index()), "ATRASO") << "the row in edit shows the buffer";
}

// A setter needs Edit or Append first. In browse it throws, and the value stays as it was.
TEST(Field, ChangingOutsideEditIsRefused) {
    auto ds = itemTable();
    EXPECT_THROW(ds->FieldByName(u"QTORIG").setAsFloat(1), DataSetError);
    EXPECT_EQ(ds->FieldByName(u"QTORIG").AsFloat(), 10.0);
}

TEST(Field, FieldByNameIgnoresCaseAndNamesAMissingField) {
    auto ds = itemTable();
    // The addresses are compared, so both look-ups must return the same Field object and not
    // merely equal ones.
    EXPECT_EQ(&ds->FieldByName(u"cdProduto"), ds->FindField(u"CDPRODUTO"));
    // FindField reports a missing field with nullptr, while FieldByName throws. Code that uses
    // FindField has to test the result.
    EXPECT_EQ(ds->FindField(u"NOPE"), nullptr);
    try {
        ds->FieldByName(u"NOPE");
        FAIL();
    } catch (const DataSetError& e) {
        // The message starts with the dataset's name, which tells apart several datasets with the
        // same fields.
        EXPECT_EQ(e.message(), "cdsItAprovaGeral: campo 'NOPE' não encontrado.");
    }
}

TEST(Field, ConversionsBetweenKinds) {
    auto ds = itemTable();
    ds->Edit();
    Field& qt = ds->FieldByName(u"QTORIG");
    // Text assigned to a number is read with the decimal comma and written back the same way.
    qt.setAsString("3,25");
    EXPECT_EQ(qt.AsFloat(), 3.25);
    EXPECT_EQ(qt.AsString(), "3,25");
    EXPECT_EQ(qt.AsInteger(), 3);
    Field& flag = ds->FieldByName(u"IDMARCADO2");
    // A Boolean put into a text field is stored as "S", and that letter reads back as true.
    flag.setAsBoolean(true);
    EXPECT_EQ(flag.AsString(), "S");
    EXPECT_TRUE(flag.AsBoolean());
    Field& date = ds->FieldByName(u"DTPROGITMAF");
    // A plain date is taken as midnight of that day.
    date.setAsVariant(QDate(2024, 2, 29));
    EXPECT_EQ(date.AsDateTime(), dt(2024, 2, 29));
    date.setAsDateTime(dateTimeZero());
    EXPECT_TRUE(date.IsNull()) << "the platform's date-time 0 is an empty date";
    EXPECT_THROW(date.setAsString("amanhã"), DataSetError);
}

// AsFloat and AsInteger over every kind: what converts, what rounds, what is refused.
TEST(Field, NumbersReadFromEachKind) {
    ClientDataSet ds;
    ds.addField("I", FieldType::Integer);
    ds.addField("F", FieldType::Float);
    ds.addField("B", FieldType::Boolean);
    ds.addField("D", FieldType::DateTime);
    ds.addField("T", FieldType::Text, 10);
    ds.addField("X", FieldType::Text, 10);
    // N is never assigned, so it stands for the null number in the table below.
    ds.addField("N", FieldType::Float);
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName(u"I").setAsVariant(qint64(7));
    ds.FieldByName(u"F").setAsVariant(2.5);
    ds.FieldByName(u"B").setAsBoolean(true);
    ds.FieldByName(u"D").setAsDateTime(dt(2024, 3, 1));
    ds.FieldByName(u"T").setAsString("12");
    ds.FieldByName(u"X").setAsString("doze");
    ds.Post();
    struct Case {
        const char* field;
        std::optional<double> asFloat;  // nullopt: refused
        std::optional<qint64> asInteger;
    };
    // AsInteger rounds 2.5 up to 3 instead of cutting it to 2. A Boolean reads as an integer but
    // not as a float, and a date is refused by both. Numeric text such as "12" is converted while
    // "doze" throws. Null reads as 0, so a caller who must tell null from zero has to ask IsNull.
    const Case cases[] = {
        {"I", 7.0, 7},          {"F", 2.5, 3},
        {"B", std::nullopt, 1}, {"D", std::nullopt, std::nullopt},
        {"T", 12.0, 12},        {"X", std::nullopt, std::nullopt},
        {"N", 0.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const Field& f = ds.FieldByName(QString::fromLatin1(c.field));
        if (c.asFloat)
            EXPECT_EQ(f.AsFloat(), *c.asFloat);
        else
            EXPECT_THROW(f.AsFloat(), DataSetError);
        if (c.asInteger)
            EXPECT_EQ(f.AsInteger(), *c.asInteger);
        else
            EXPECT_THROW(f.AsInteger(), DataSetError);
    }
}

// Edit masks in both forms: the picture the editor types into, the value without literals
// shown with them, and typed text stored without them (typed with or without literals).
TEST(EditMasks, ParseFormatAndStripInBothForms) {
    struct Case {
        const char* mask;
        const char* inputMask;
        const char* value;
        const char* shown;
        const char* typed;
    };
    const Case cases[] = {
        {"99.99.999;_", "99.99.999;_", "0101001", "01.01.001", "01.01.001"},
        {"99.99.999;_", "99.99.999;_", "0101001", "01.01.001", "0101001"},
        {"99.99.99.9999;_", "99.99.99.9999;_", "0101001", "01.01.00.1", "01.01.00.1___"},
        {"99999;0; ", "00000; ", "12", "12", "12   "},
        {"!000.000;0;_", "999.999;_", "123456", "123.456", "123.456"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        const EditMaskSpec spec = parseEditMask(QString::fromLatin1(c.mask));
        EXPECT_EQ(spec.inputMask(), QString::fromLatin1(c.inputMask));
        EXPECT_FALSE(spec.saveLiterals);
        EXPECT_EQ(spec.format(QString::fromLatin1(c.value)), QString::fromLatin1(c.shown));
        EXPECT_EQ(spec.strip(QString::fromLatin1(c.typed)), QString::fromLatin1(c.value));

        // The same case runs again through a field, where setText must strip and DisplayText must
        // put the literals back.
        ClientDataSet ds;
        Field& f = ds.addField("CDARVPROD", FieldType::Text, 20);
        ds.CreateDataSet();
        f.setEditMask(QString::fromLatin1(c.mask));
        ds.Append();
        f.setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(f.AsString(), QString::fromLatin1(c.value));
        EXPECT_EQ(f.DisplayText(), QString::fromLatin1(c.shown));
    }
    // A mask that keeps its literals stores what was typed and shows it as it is.
    const EditMaskSpec keep = parseEditMask(QStringLiteral("000.000;1;_"));
    // The middle part decides this: 1 keeps the literals in the value, 0 leaves them out.
    EXPECT_TRUE(keep.saveLiterals);
    EXPECT_TRUE(parseEditMask(QString()).isEmpty());
}
