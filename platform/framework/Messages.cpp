/*
 * Keeps a list of keyed texts and shows them through the Framework's dialogs. Tables come in
 * through setLines() or Add(), which stores line breaks as a plain "\n"; Lines() turns them back
 * into the written form. The message box methods pass their argument through Resolve(), so callers
 * may give a key or a literal text.
 */
#include "platform/framework/Messages.h"

namespace af {

namespace {
QString withLineBreaks(QString text) {
    text.replace(QLatin1String("\\r\\n"), QLatin1String("\n"));
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}
}  // namespace

void TMessages::setLines(const QStringList& lines) {
    items_.clear();
    for (const QString& line : lines) {
        const int bar = line.indexOf(QLatin1Char('|'));
        // Only the first bar separates: "K|a|b" gives key K and text "a|b". A line starting with
        // the bar has no key and is skipped.
        if (bar <= 0) continue;
        Add(line.left(bar).trimmed(), line.mid(bar + 1));
    }
}

QStringList TMessages::Lines() const {
    QStringList out;
    for (const Item& i : items_) {
        QString text = i.text;
        text.replace(QLatin1String("\n"), QLatin1String("\\r\\n"));
        out << i.key + QLatin1Char('|') + text;
    }
    return out;
}

// Linear search, -1 when absent. Add() looks here before appending, which keeps keys unique
// regardless of case.
int TMessages::find(const QString& key) const {
    for (int i = 0; i < int(items_.size()); ++i)
        if (items_[i].key.compare(key, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

QString TMessages::Msg(const QString& key) const {
    const int i = find(key);
    return i < 0 ? QString() : items_[i].text;
}

bool TMessages::Contains(const QString& key) const {
    return find(key) >= 0;
}

void TMessages::Add(const QString& key, const QString& text) {
    const int i = find(key);
    if (i >= 0)
        items_[i].text = withLineBreaks(text);
    else
        items_.push_back({key, withLineBreaks(text)});
}

void TMessages::Add(std::initializer_list<std::pair<const char*, const char*>> texts) {
    for (const auto& [key, text] : texts) Add(QLatin1String(key), QString::fromUtf8(text));
}

void TMessages::Delete(const QString& key) {
    const int i = find(key);
    if (i >= 0) items_.erase(items_.begin() + i);
}

// A mistyped key is therefore shown as it stands rather than as an empty message.
QString TMessages::Resolve(const QString& keyOrText) const {
    const int i = find(keyOrText);
    return i < 0 ? withLineBreaks(keyOrText) : items_[i].text;
}

int TMessages::ShowMsg(const QString& keyOrText, MsgKind kind, int buttons,
                       const QString& caption) const {
    Framework& fw = Framework::instance();
    const QString text = Resolve(keyOrText);
    // With OK alone there is nothing to choose, so the result is mrOk however the box is closed.
    if (buttons == mbOK || buttons == 0) {
        fw.showMessage(kind, text, caption);
        return mrOk;
    }
    return fw.ask(kind, text, buttons, caption);
}

int TMessages::ShowMsgAlert(const QString& keyOrText, MsgKind kind,
                            const QStringList& captions) const {
    QStringList texts;
    for (const QString& c : captions) texts << Resolve(c);
    return Framework::instance().askCaptioned(kind, Resolve(keyOrText), texts);
}

// "%s of %d%%" with "3" and "10" gives "3 of 10%". Both placeholders insert the argument as text;
// surplus arguments are ignored, and inserted text is not scanned again.
QString formatMsg(const QString& text, const QStringList& args) {
    QString out;
    int next = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('%') && i + 1 < text.size()) {
            const QChar c = text[i + 1];
            if (c == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
            if (c == QLatin1Char('s') || c == QLatin1Char('d')) {
                // A placeholder without an argument left becomes empty.
                out += next < args.size() ? args[next] : QString();
                ++next;
                ++i;
                continue;
            }
        }
        // Also reached by a trailing "%" or one before another character, which stays as written.
        out += text[i];
    }
    return out;
}

}  // namespace af
