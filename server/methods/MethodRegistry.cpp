/*
 * Keeps the server methods in a map and decides which signature a call's arguments match. A method
 * is added under its server and name, found by the same pair, and its forms are then passed to
 * matchForm with the arguments. The result is the form's index or a Portuguese message that says
 * what was wrong.
 */
#include "server/methods/MethodRegistry.h"

#include "platform/packet/Variant.h"

#include <QStringList>

namespace af::server {

QString argKindText(ArgKind k) {
    switch (k) {
        case ArgKind::Text:
            return QStringLiteral("texto");
        case ArgKind::Ref:
            return QStringLiteral("texto por referência");
        case ArgKind::DateTime:
            return QStringLiteral("data-hora");
        case ArgKind::Double:
            return QStringLiteral("número");
        case ArgKind::Boolean:
            return QStringLiteral("booleano");
        case ArgKind::Variant:
            return QStringLiteral("pacote de dados ou array");
    }
    return {};
}

// The index must lie within args. A Ref argument holds a TextRef, so its text is unwrapped rather
// than converted with toString.
QString CallContext::text(int i) const {
    const QVariant& v = args.at(i);
    if (v.metaType() == QMetaType::fromType<TextRef>()) return v.value<TextRef>().text;
    return v.toString();
}

namespace {

bool fits(ArgKind want, const QVariant& v) {
    const VariantKind k = variantKind(v);
    switch (want) {
        case ArgKind::Text:
            return k == VariantKind::Text;
        case ArgKind::Ref:
            return k == VariantKind::Ref;
        case ArgKind::DateTime:
            return k == VariantKind::DateTime;
        // Integers pass as Double but stay integers in args; nothing is converted here.
        case ArgKind::Double:
            return k == VariantKind::Double || k == VariantKind::Integer;
        case ArgKind::Boolean:
            return k == VariantKind::Boolean;
        case ArgKind::Variant:
            return k == VariantKind::Packet || k == VariantKind::Array;
    }
    return false;
}

// The first argument that does not fit, or -1.
int firstMismatch(const Signature& sig, const QVariantList& args) {
    for (int i = 0; i < sig.size(); ++i)
        if (!fits(sig[i], args[i])) return i;
    return -1;
}

}  // namespace

void MethodRegistry::add(MethodDef def) {
    const QString key = def.server + QLatin1Char('/') + def.name;
    // Adding the same server and name again replaces the earlier definition.
    methods_.insert(key, std::move(def));
}

bool MethodRegistry::hasServer(const QString& server) const {
    for (const MethodDef& d : methods_)
        if (d.server == server) return true;
    return false;
}

// The pointer refers to the entry inside the map, so it must not be kept past a change to the
// registry or its end; the same holds for those from all().
const MethodDef* MethodRegistry::find(const QString& server, const QString& name) const {
    auto it = methods_.constFind(server + QLatin1Char('/') + name);
    return it == methods_.constEnd() ? nullptr : &it.value();
}

QList<const MethodDef*> MethodRegistry::all() const {
    QList<const MethodDef*> out;
    for (const MethodDef& d : methods_) out << &d;
    return out;
}

std::optional<int> MethodRegistry::matchForm(const MethodDef& def, const QVariantList& args,
                                             QString* error) {
    // Remembers the first form with the right number of arguments, so that a type error is
    // explained against it. With forms (Text) and (Double), a Boolean argument yields "argumento 1
    // deve ser texto".
    int sameCount = -1;
    for (int f = 0; f < def.forms.size(); ++f) {
        const Signature& sig = def.forms[f];
        if (sig.size() != args.size()) continue;
        // The first fitting form wins, so order matters where two forms accept the same arguments.
        if (firstMismatch(sig, args) < 0) return f;
        if (sameCount < 0) sameCount = f;
    }
    if (!error) return std::nullopt;
    if (sameCount >= 0) {
        const Signature& sig = def.forms[sameCount];
        const int i = firstMismatch(sig, args);
        *error = QStringLiteral("%1: argumento %2 deve ser %3.")
                     .arg(def.name)
                     .arg(i + 1)
                     .arg(argKindText(sig[i]));
        return std::nullopt;
    }
    // No form has this many arguments, so the accepted counts are listed once each: forms of 2, 3
    // and 2 arguments give "2 ou 3".
    QStringList counts;
    for (const Signature& sig : def.forms) {
        const QString n = QString::number(sig.size());
        if (!counts.contains(n)) counts << n;
    }
    *error = QStringLiteral("%1: número de argumentos inválido (recebidos %2, esperados %3).")
                 .arg(def.name)
                 .arg(args.size())
                 .arg(counts.join(QStringLiteral(" ou ")));
    return std::nullopt;
}

}  // namespace af::server
