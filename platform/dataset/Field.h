#pragma once
// A typed field of a ClientDataSet. A Field reads and writes the dataset's active record:
// the edit buffer while the dataset is in edit or insert state, the current row otherwise.
//
// Values are kept in the kinds of platform/packet: QString for texts, qint64, double,
// QDateTime (local, no zone), bool; a null QVariant is an empty field. Texts:
//  - setting a text longer than Size() cuts it to Size() characters (Memo: no limit);
//  - setting an empty text makes the field null (IsNull() true);
//  - FixedText keeps no trailing blanks, so a 1-character flag compares as "S" / "N".

#include "platform/dataset/EditMask.h"
#include "platform/packet/DataPacket.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <functional>
#include <stdexcept>

namespace af {

class ClientDataSet;

enum DataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// A refused dataset operation (closed dataset, not editing, unknown field, bad value,
// required field empty, ...). The message is in Portuguese and names the dataset and field.
class DataSetError : public std::runtime_error {
  public:
    explicit DataSetError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

enum class FieldAlignment { Left, Right, Center };

class Field {
  public:
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    // --- definition ----------------------------------------------------------------
    const QString& FieldName() const { return name_; }
    FieldType DataType() const { return type_; }
    int Size() const { return size_; }
    bool Required() const { return required_; }
    void setRequired(bool required) { required_ = required; }
    int Index() const { return index_; }  // position in Fields(), 0-based
    ClientDataSet& DataSet() const { return *ds_; }
    FieldDef def() const { return FieldDef{name_, type_, size_, required_}; }

    // --- display properties (the grid and editors read them) ---------------------------
    QString DisplayLabel() const { return label_.isEmpty() ? name_ : label_; }
    void setDisplayLabel(const QString& label) { label_ = label; }
    int DisplayWidth() const;  // characters; defaults to Size() for texts, 10 otherwise
    void setDisplayWidth(int width) { displayWidth_ = width; }
    bool Visible() const { return visible_; }
    void setVisible(bool visible) { visible_ = visible; }
    bool ReadOnly() const { return readOnly_; }
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
    // Defaults: Right for numbers, Left otherwise.
    FieldAlignment Alignment() const;
    void setAlignment(FieldAlignment alignment) {
        alignment_ = alignment;
        alignmentSet_ = true;
    }
    // Numbers: "###,##0.000" style ('0' digit, '#' optional digit, ',' thousands, '.'
    // decimal point; shown with the locale's separators). Date-times: a QDateTime format
    // ("dd/MM/yyyy"). Booleans: "true text;false text".
    const QString& DisplayFormat() const { return displayFormat_; }
    void setDisplayFormat(const QString& format) { displayFormat_ = format; }
    const QString& EditFormat() const { return editFormat_; }
    void setEditFormat(const QString& format) { editFormat_ = format; }
    // Edit mask (EditMask.h): the grid's editor types into it; a text field shows its value
    // with the picture's literals and, unless the mask keeps them, stores it without them.
    const QString& EditMask() const { return editMask_; }
    void setEditMask(const QString& mask);
    const EditMaskSpec& EditMaskSpecOf() const { return editMaskSpec_; }

    // --- value of the active record -----------------------------------------------------
    bool IsNull() const;
    void Clear();  // sets null
    QVariant AsVariant() const;
    void setAsVariant(const QVariant& value);  // converted to the field's kind
    QString AsString() const;                  // null -> ""
    void setAsString(const QString& value);
    double AsFloat() const;  // null -> 0
    void setAsFloat(double value);
    qint64 AsInteger() const;  // null -> 0
    void setAsInteger(qint64 value);
    QDateTime AsDateTime() const;  // null -> invalid QDateTime
    void setAsDateTime(const QDateTime& value);
    bool AsBoolean() const;  // null -> false
    void setAsBoolean(bool value);
    // Value before the current edit: the stored row's value in edit state, null in insert
    // state, the current value in browse state.
    QVariant OldValue() const;

    // --- texts --------------------------------------------------------------------------
    // Edit text (EditFormat, or plain locale form) and display text (DisplayFormat);
    // OnGetText, when set, decides both. Date-times without a format show "dd/MM/yyyy",
    // with " HH:mm:ss" when the time is not 0. Null -> "".
    QString Text() const;
    QString DisplayText() const;
    // Through OnSetText when set, otherwise parsed for the field's kind (locale number,
    // "dd/MM/yyyy[ HH:mm[:ss]]" or ISO date); "" sets null. Bad text throws DataSetError.
    void setText(const QString& text);

    std::function<void(Field&, QString& text, bool displayText)> OnGetText;
    std::function<void(Field&, const QString& text)> OnSetText;
    std::function<void(Field&)> OnChange;  // after the value of the active record changed

  private:
    friend class ClientDataSet;
    Field(ClientDataSet* ds, const FieldDef& def, int index);
    QString formatValue(const QVariant& v, bool displayText) const;
    void assign(QVariant v);  // normalised value -> dataset
    // The stored value of the active record, read in place (valid until the dataset changes).
    const QVariant& stored() const;

    ClientDataSet* ds_;
    QString name_;
    FieldType type_;
    int size_;
    bool required_;
    int index_;
    bool attached_ = true;  // false once a loaded packet dropped the field

    QString label_;
    int displayWidth_ = 0;
    bool visible_ = true;
    bool readOnly_ = false;
    FieldAlignment alignment_ = FieldAlignment::Left;
    bool alignmentSet_ = false;
    QString displayFormat_;
    QString editFormat_;
    QString editMask_;
    EditMaskSpec editMaskSpec_;
};

// Number formatting as the field formats use it: "####,##0.00000" -> "1.234,50000" in
// pt_BR. Sections "positive;negative;zero" are honoured. An empty format gives the plain
// shortest form with the locale's decimal separator and no thousands separator.
QString formatFloat(const QString& format, double value, const QLocale& locale);
// "dd/MM/yyyy", plus " HH:mm:ss" when the time is not 0, unless a format is given.
QString formatDateTime(const QString& format, const QDateTime& value);

}  // namespace af
