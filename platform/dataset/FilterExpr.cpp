/*
 * Turns a filter text into a tree and tests rows against it. The lexer cuts the text into tokens,
 * the recursive-descent parser builds nodes from them, binding resolves field names to column
 * indexes and converts literals, and evaluation walks the bound tree with one row's values. A
 * non-blank filter must therefore be parsed, then bound, before it is matched, and the values must
 * come in the order of the fields it was bound to. Bad text, unknown fields and unfit literals
 * surface as errors carrying a position in the text, before a row is looked at.
 */
#include "platform/dataset/FilterExpr.h"

#include "platform/dataset/DataSetInternal.h"

#include <QLocale>

#include <vector>

namespace af {

using namespace dsinternal;

// The position is 1-based, like Token::pos, and is kept apart from the message so that a caller
// can use it without parsing the text.
FilterError::FilterError(int position, const QString& what)
    : DataSetError(QStringLiteral("Filtro inválido na posição %1: %2").arg(position).arg(what)),
      position_(position) {}

namespace {

enum class Tok { End, Name, Text, Number, LParen, RParen, Op, And, Or, Not, Is, Null };
enum class CmpOp { Eq, Ne, Lt, Le, Gt, Ge };

// A default token is End. At the end of the text its position is one past the last character, so
// "a =" reports the absent value at position 4.
struct Token {
    Tok kind = Tok::End;
    QString text;  // name, literal text, number text, operator
    int pos = 1;   // 1-based
};

// Quotes a text for error messages. Inner quotes are not doubled here, so the result is not filter
// syntax; quoteFilterValue() makes that.
QString q(const QString& s) {
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

// Hands out one token per next() call, moving i_ past it. It has no way back, so the parser has to
// decide everything on the current token.
class Lexer {
  public:
    explicit Lexer(const QString& s) : s_(s) {}

    Token next() {
        while (i_ < s_.size() && s_[i_].isSpace()) ++i_;
        Token t;
        t.pos = int(i_) + 1;
        if (i_ >= s_.size()) return t;
        const QChar c = s_[i_];
        if (c == u'(') return ++i_, t.kind = Tok::LParen, t;
        if (c == u')') return ++i_, t.kind = Tok::RParen, t;
        if (c == u'\'') return literal(t);
        // Brackets take any characters up to the first ']', so a field whose name has blanks or
        // equals a keyword can be written: [null] is a name, null is not. Blanks just inside the
        // brackets are dropped.
        if (c == u'[') {
            const qsizetype end = s_.indexOf(u']', i_ + 1);
            if (end < 0) throw FilterError(t.pos, QStringLiteral("esperado ']'."));
            t.kind = Tok::Name;
            t.text = s_.mid(i_ + 1, end - i_ - 1).trimmed();
            if (t.text.isEmpty())
                throw FilterError(t.pos, QStringLiteral("nome de campo vazio entre colchetes."));
            i_ = end + 1;
            return t;
        }
        if (c == u'=') return ++i_, t.kind = Tok::Op, t.text = QStringLiteral("="), t;
        if (c == u'<' || c == u'>' || c == u'!') {
            QString op(c);
            ++i_;
            // Takes a second character only where it completes an operator: '=' after any of the
            // three, '>' after '<' alone. So "<>" is one token, while "><" gives two and fails in
            // the parser.
            if (i_ < s_.size() && (s_[i_] == u'=' || (c == u'<' && s_[i_] == u'>'))) op += s_[i_++];
            if (op == QLatin1String("!"))
                throw FilterError(t.pos, QStringLiteral("caractere inesperado '!'."));
            // Both spellings of "not equal" become one here, so the parser has six operators to
            // tell apart.
            if (op == QLatin1String("!=")) op = QStringLiteral("<>");
            t.kind = Tok::Op;
            t.text = op;
            return t;
        }
        // The grammar has no subtraction, so a '-' directly before a digit or point can be read as
        // the sign: "a=-.5" gives a, = and -.5. A '-' followed by a blank is refused further down.
        if (c.isDigit() || c == u'.' ||
            (c == u'-' && i_ + 1 < s_.size() && (s_[i_ + 1].isDigit() || s_[i_ + 1] == u'.'))) {
            qsizetype j = i_ + 1;
            bool dot = c == u'.';
            // Stops at a second point: "1.2.3" yields 1.2 and then .3, which the parser refuses as
            // two values in a row.
            while (j < s_.size() && (s_[j].isDigit() || (s_[j] == u'.' && !dot))) {
                if (s_[j] == u'.') dot = true;
                ++j;
            }
            t.kind = Tok::Number;
            t.text = s_.mid(i_, j - i_);
            bool ok = false;
            t.text.toDouble(&ok);
            if (!ok) throw FilterError(t.pos, QStringLiteral("número inválido %1.").arg(q(t.text)));
            i_ = j;
            return t;
        }
        if (c.isLetter() || c == u'_') {
            qsizetype j = i_ + 1;
            while (j < s_.size() && (s_[j].isLetterOrNumber() || s_[j] == u'_')) ++j;
            t.text = s_.mid(i_, j - i_);
            i_ = j;
            // Keywords are matched without regard to case, while the token keeps the spelling of
            // the text. true and false are not among them: unquoted they are field names, so a
            // logical value is written 'true' or 1.
            const QString k = t.text.toLower();
            t.kind = k == QLatin1String("and")    ? Tok::And
                     : k == QLatin1String("or")   ? Tok::Or
                     : k == QLatin1String("not")  ? Tok::Not
                     : k == QLatin1String("is")   ? Tok::Is
                     : k == QLatin1String("null") ? Tok::Null
                                                  : Tok::Name;
            return t;
        }
        throw FilterError(t.pos, QStringLiteral("caractere inesperado '%1'.").arg(c));
    }

  private:
    // Reads a quoted text starting at i_. Two quotes in a row stand for one, so 'it''s' gives
    // it's; a single quote ends the literal, and '' gives an empty text.
    Token literal(Token& t) {
        QString out;
        qsizetype j = i_ + 1;
        for (;;) {
            if (j >= s_.size())
                throw FilterError(t.pos, QStringLiteral("texto sem a aspa de fechamento."));
            if (s_[j] == u'\'') {
                if (j + 1 < s_.size() && s_[j + 1] == u'\'') {
                    out += u'\'';
                    j += 2;
                    continue;
                }
                break;
            }
            out += s_[j++];
        }
        i_ = j + 1;
        t.kind = Tok::Text;
        t.text = out;
        return t;
    }

    // A reference, not a copy: the text must outlive the lexer. FilterExpr::parse() ensures it by
    // keeping the parser local to the call.
    const QString& s_;
    qsizetype i_ = 0;
};

}  // namespace

struct FilterExpr::Node {
    enum Kind { Or, And, Not, Cmp, IsNull } kind = Cmp;
    // Or, And: all terms of one chain side by side, so that a long "a or b or c ..." makes
    // a wide node, not a tree as deep as the chain is long. Not: the one term.
    std::vector<std::shared_ptr<Node>> terms;

    struct Operand {
        bool isField = false;
        QString name;  // field name, or the literal's text as written
        int pos = 1;
        // Index into the row's values; stays -1 until bindOperand() finds the field, and
        // evalNode() uses it unchecked.
        int field = -1;
        FieldType type = FieldType::Text;
        bool textLiteral = false;
        QVariant value;  // literal (converted to the other side's kind when bound)
    };
    CmpOp op = CmpOp::Eq;
    Operand l, r;
    bool negate = false;  // is not null

    // Copying the node alone would still share its children through the pointers, so each term is
    // replaced by a clone of its own.
    std::shared_ptr<Node> clone() const {
        auto n = std::make_shared<Node>(*this);
        for (auto& t : n->terms) t = t->clone();
        return n;
    }
};

namespace {

using Node = FilterExpr::Node;
using NodePtr = std::shared_ptr<Node>;

// Parentheses and "not" nest no deeper than this, so that the parser, the binding and the
// evaluation, which all recurse, stay far inside the stack.
constexpr int kMaxNesting = 1024;

// One method per precedence level: "or" binds weakest, then "and", then "not". So "not a = 1 and b
// = 2" is (not a = 1) and (b = 2). On entry tok_ is the first token of the part to read, on return
// the first one after it.
class Parser {
  public:
    explicit Parser(const QString& s) : lex_(s) { advance(); }

    NodePtr parseAll() {
        NodePtr n = orExpr();
        // orExpr() stops at the first token it can't use. Anything but the end is an error: "a =
        // 1)" has a stray parenthesis, "a = 1 b = 2" lacks a connective.
        if (tok_.kind == Tok::RParen)
            throw FilterError(tok_.pos, QStringLiteral("')' sem '(' correspondente."));
        if (tok_.kind != Tok::End)
            throw FilterError(tok_.pos, QStringLiteral("esperado 'and' ou 'or'."));
        return n;
    }

  private:
    void advance() { tok_ = lex_.next(); }

    NodePtr orExpr() {
        NodePtr n = andExpr();
        // A single term is returned as it is, so an Or or And node always has at least two terms.
        if (tok_.kind != Tok::Or) return n;
        auto o = std::make_shared<Node>();
        o->kind = Node::Or;
        o->terms.push_back(std::move(n));
        while (tok_.kind == Tok::Or) {
            advance();
            o->terms.push_back(andExpr());
        }
        return o;
    }
    NodePtr andExpr() {
        NodePtr n = notExpr();
        if (tok_.kind != Tok::And) return n;
        auto o = std::make_shared<Node>();
        o->kind = Node::And;
        o->terms.push_back(std::move(n));
        while (tok_.kind == Tok::And) {
            advance();
            o->terms.push_back(notExpr());
        }
        return o;
    }
    NodePtr notExpr() {
        // A plain comparison does not count as nesting, and neither does a chain of "and" / "or".
        // "not (a = 1)" counts two levels, one for the "not" and one for the parenthesis.
        if (tok_.kind != Tok::Not && tok_.kind != Tok::LParen) return comparison();
        if (++depth_ > kMaxNesting)
            throw FilterError(
                tok_.pos, QStringLiteral("expressão aninhada além de %1 níveis.").arg(kMaxNesting));
        NodePtr n;
        if (tok_.kind == Tok::Not) {
            advance();
            n = std::make_shared<Node>();
            n->kind = Node::Not;
            n->terms.push_back(notExpr());
        } else {
            advance();
            // Parentheses leave no node behind; the shape of the tree alone carries the grouping.
            n = orExpr();
            if (tok_.kind != Tok::RParen)
                throw FilterError(tok_.pos, QStringLiteral("esperado ')'."));
            advance();
        }
        --depth_;
        return n;
    }
    Node::Operand operand() {
        Node::Operand o;
        o.pos = tok_.pos;
        switch (tok_.kind) {
            case Tok::Name:
                o.isField = true;
                o.name = tok_.text;
                break;
            case Tok::Text:
                o.textLiteral = true;
                // The text as written is kept beside the value, because binding to a text field or
                // a text literal needs the digits: 007 must compare as "007", not as 7.
                o.name = tok_.text;
                o.value = tok_.text;
                break;
            case Tok::Number:
                o.name = tok_.text;
                o.value = tok_.text.toDouble();
                o.type = FieldType::Float;
                break;
            default:
                throw FilterError(tok_.pos, QStringLiteral("esperado um campo ou um valor."));
        }
        advance();
        return o;
    }
    // Either side may be a field or a literal, so "5 < a" is as good as "a > 5". Only "is" insists
    // on a field on its left.
    NodePtr comparison() {
        auto n = std::make_shared<Node>();
        n->l = operand();
        if (tok_.kind == Tok::Is) {
            if (!n->l.isField)
                throw FilterError(n->l.pos, QStringLiteral("esperado um campo antes de 'is'."));
            advance();
            n->kind = Node::IsNull;
            if (tok_.kind == Tok::Not) {
                n->negate = true;
                advance();
            }
            if (tok_.kind != Tok::Null)
                throw FilterError(tok_.pos, QStringLiteral("esperado 'null'."));
            advance();
            return n;
        }
        if (tok_.kind != Tok::Op)
            throw FilterError(
                tok_.pos,
                QStringLiteral("esperado um operador de comparação (=, <>, <, <=, >, >=)."));
        const QString op = tok_.text;
        n->op = op == QLatin1String("=")    ? CmpOp::Eq
                : op == QLatin1String("<>") ? CmpOp::Ne
                : op == QLatin1String("<")  ? CmpOp::Lt
                : op == QLatin1String("<=") ? CmpOp::Le
                : op == QLatin1String(">")  ? CmpOp::Gt
                                            : CmpOp::Ge;
        advance();
        n->r = operand();
        return n;
    }

    // Declared before tok_, and both are constructed before the constructor's body reads the first
    // token.
    Lexer lex_;
    Token tok_;
    int depth_ = 0;  // parentheses and "not" open
};

// Converts a literal to the kind of the field on the other side.
void fitLiteral(Node::Operand& lit, const Node::Operand& field) {
    lit.type = field.type;
    switch (field.type) {
        case FieldType::Text:
        case FieldType::Memo:
            lit.value = lit.name;
            return;
        case FieldType::FixedText:
            // FixedText values keep no trailing blanks, so a literal 'S  ' has to lose its own to
            // equal a stored "S".
            lit.value = trimRight(lit.name);
            return;
        case FieldType::Integer:
        case FieldType::Float: {
            bool ok = false;
            // A quoted number is accepted too, with blanks around it: ' 1.5 ' gives 1.5. Both
            // forms use the C locale, so a saved filter means the same everywhere.
            const double d = lit.textLiteral ? QLocale::c().toDouble(lit.name.trimmed(), &ok)
                                             : lit.value.toDouble(&ok);
            if (!ok)
                throw FilterError(lit.pos,
                                  QStringLiteral("valor %1 não é um número para o campo '%2'.")
                                      .arg(q(lit.name), field.name));
            lit.value = d;
            lit.type = FieldType::Float;
            return;
        }
        case FieldType::DateTime: {
            // A date has to be quoted; a bare number is refused for a date field even if its
            // digits look like one.
            auto dt = lit.textLiteral ? parseDateTimeText(lit.name) : std::nullopt;
            if (!dt)
                throw FilterError(lit.pos,
                                  QStringLiteral("valor %1 não é uma data para o campo '%2'.")
                                      .arg(q(lit.name), field.name));
            lit.value = *dt;
            return;
        }
        case FieldType::Boolean: {
            // Works on the written text, so unquoted 1 and 0 are accepted as well, but 1.0 is not.
            const QString t = lit.name.trimmed().toLower();
            if (t == QLatin1String("true") || t == QLatin1String("s") || t == QLatin1String("1"))
                lit.value = true;
            else if (t == QLatin1String("false") || t == QLatin1String("n") ||
                     t == QLatin1String("0"))
                lit.value = false;
            else
                throw FilterError(lit.pos,
                                  QStringLiteral("valor %1 não é lógico para o campo '%2'.")
                                      .arg(q(lit.name), field.name));
            return;
        }
    }
}

// Literals pass through untouched. Names match without regard to case, and the first match wins if
// two fields differ only in case.
void bindOperand(Node::Operand& o, const QList<FieldDef>& fields) {
    if (!o.isField) return;
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(o.name, Qt::CaseInsensitive) == 0) {
            o.field = i;
            o.type = fields[i].type;
            return;
        }
    throw FilterError(o.pos, QStringLiteral("campo '%1' não encontrado.").arg(o.name));
}

// Changes the nodes in place, so it must be given a tree that no other expression shares; bind()
// clones first.
void bindNode(Node& n, const QList<FieldDef>& fields) {
    switch (n.kind) {
        case Node::Or:
        case Node::And:
        case Node::Not:
            for (const NodePtr& t : n.terms) bindNode(*t, fields);
            return;
        case Node::IsNull:
            bindOperand(n.l, fields);
            return;
        case Node::Cmp:
            bindOperand(n.l, fields);
            bindOperand(n.r, fields);
            // Both operands are bound before this, since fitLiteral() takes the kind from the
            // field's resolved type.
            if (n.l.isField && !n.r.isField) fitLiteral(n.r, n.l);
            if (n.r.isField && !n.l.isField) fitLiteral(n.l, n.r);
            if (!n.l.isField && !n.r.isField && n.l.textLiteral != n.r.textLiteral) {
                // a text against a number: compare both as texts
                n.l.value = n.l.name;
                // As written, '10' = 10 holds, but '10' = 10.0 does not, the texts being "10" and
                // "10.0".
                n.r.value = n.r.name;
                n.l.type = n.r.type = FieldType::Text;
            } else if (!n.l.isField && !n.r.isField && n.l.textLiteral) {
                n.l.type = n.r.type = FieldType::Text;
            }
            return;
    }
}

bool isText(FieldType t) {
    return isTextType(t);
}

// Logic is two-valued: a comparison with null is simply false, and "not" turns that into true.
// With a null qty, "qty <> 5" rejects the row while "not (qty = 5)" accepts it. "or" and "and"
// stop at the first term that decides.
bool evalNode(const Node& n, const QVariantList& values) {
    switch (n.kind) {
        case Node::Or:
            for (const NodePtr& t : n.terms)
                if (evalNode(*t, values)) return true;
            return false;
        case Node::And:
            for (const NodePtr& t : n.terms)
                if (!evalNode(*t, values)) return false;
            return true;
        case Node::Not:
            return !evalNode(*n.terms.front(), values);
        case Node::IsNull:
            // With "is not null" negate is true, which flips the result: a null value gives true
            // != true, so false.
            return values[n.l.field].isNull() != n.negate;
        case Node::Cmp:
            break;
    }
    // Shared by all calls, so that a null can be swapped for an empty text by reference, without
    // building a QVariant per row.
    static const QVariant emptyText = QString();
    const QVariant& lv = n.l.isField ? values[n.l.field] : n.l.value;
    const QVariant& rv = n.r.isField ? values[n.r.field] : n.r.value;
    // the kind of the comparison: a field's, else the literals'
    FieldType type = n.l.isField ? n.l.type : n.r.type;
    // Fields of different kinds need common ground: Integer against Float compares as numbers, any
    // other mix as texts.
    if (n.l.isField && n.r.isField && n.l.type != n.r.type) {
        const bool numeric = (n.l.type == FieldType::Integer || n.l.type == FieldType::Float) &&
                             (n.r.type == FieldType::Integer || n.r.type == FieldType::Float);
        type = numeric ? FieldType::Float : FieldType::Text;
    }
    int c;
    if (isText(type)) {
        // an empty text is stored as null: '' matches it
        c = compareValues(lv.isNull() ? emptyText : lv, rv.isNull() ? emptyText : rv,
                          FieldType::Text, false);
    } else {
        // For kinds other than text, null has no place in the order, so even "<>" and "a = b" with
        // both null are false. Texts differ: a null name satisfies both name = '' and name <> 'x'.
        if (lv.isNull() || rv.isNull()) return false;
        c = compareValues(lv, rv, type, false);
    }
    switch (n.op) {
        case CmpOp::Eq:
            return c == 0;
        case CmpOp::Ne:
            return c != 0;
        case CmpOp::Lt:
            return c < 0;
        case CmpOp::Le:
            return c <= 0;
        case CmpOp::Gt:
            return c > 0;
        case CmpOp::Ge:
            return c >= 0;
    }
    return false;
}

}  // namespace

// A blank text leaves root_ null, which matches every row. Otherwise the result still has to be
// bound; syntax errors are thrown from here, unknown fields only by bind().
FilterExpr FilterExpr::parse(const QString& text) {
    FilterExpr f;
    f.text_ = text;
    if (text.trimmed().isEmpty()) return f;
    Parser p(text);
    f.root_ = p.parseAll();
    return f;
}

void FilterExpr::bind(const QList<FieldDef>& fields) {
    if (!root_) {
        bound_ = true;
        return;
    }
    NodePtr copy = root_->clone();  // copies of this expression keep their own binding
    bindNode(*copy, fields);
    // Replaced only after binding succeeded: if a field is unknown or a literal doesn't fit, the
    // exception leaves the previous tree and its binding in place.
    root_ = copy;
    bound_ = true;
}

bool FilterExpr::matches(const QVariantList& values) const {
    // Checked before bound_, so a blank filter can be used without binding.
    if (!root_) return true;
    if (!bound_) throw DataSetError(QStringLiteral("filtro não associado aos campos."));
    return evalNode(*root_, values);
}

// The inverse of Lexer::literal(): O'Neil becomes 'O''Neil', which the lexer reads back as O'Neil.
// Use it whenever a value is built into a filter text, or a quote in the value would end the
// literal early.
QString quoteFilterValue(const QString& value) {
    QString v = value;
    v.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

}  // namespace af
