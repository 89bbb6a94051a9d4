#pragma once
// Filter expressions of client datasets:
//   [FIELD] = 'text'   FIELD <> 'it''s'   QT >= 10.5   DT < '2024-05-01'
//   a and (b or not c)   FIELD is null   FIELD is not null
// Keywords and field names ignore case; a quote inside a literal is doubled. Operands are
// field names (bare or in brackets), quoted texts and numbers; a text literal compared with
// a date-time field is read as "dd/MM/yyyy[ HH:mm[:ss]]" or ISO. Text comparisons are
// exact (case-sensitive); a null field compares false with everything (use "is null").

#include "platform/dataset/Field.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

namespace af {

// Malformed filter text or a field the dataset lacks. position() is 1-based.
// Message: "Filtro inválido na posição 12: esperado ')'."
class FilterError : public DataSetError {
  public:
    FilterError(int position, const QString& what);
    int position() const { return position_; }

  private:
    int position_;
};

class FilterExpr {
  public:
    FilterExpr() = default;  // empty: matches every row

    // Parses `text`; throws FilterError. An empty or blank text gives an empty expression.
    static FilterExpr parse(const QString& text);

    bool isEmpty() const { return !root_; }
    const QString& text() const { return text_; }

    // Resolves field names against `fields` (without regard to case) and converts the
    // literals to the fields' kinds. Throws FilterError naming the position of an unknown
    // field or a literal that does not fit its field. Must precede matches().
    void bind(const QList<FieldDef>& fields);
    bool isBound() const { return bound_; }

    // Evaluates the bound expression over one row (values in field order).
    bool matches(const QVariantList& values) const;

    struct Node;  // parse tree, private to the implementation

  private:
    std::shared_ptr<Node> root_;
    QString text_;
    bool bound_ = false;
};

// Quotes a value for a filter text: it's -> 'it''s'. Use it for every value taken from data.
QString quoteFilterValue(const QString& value);

}  // namespace af
