#pragma once
// TMessages: a screen's message table. Lines "key|text"; a "\r\n" inside a text (written
// as the four characters or as a real line end) is a line break. Keys ignore case.

#include "platform/framework/Framework.h"

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <utility>
#include <vector>

namespace af {

class TMessages {
  public:
    TMessages() = default;
    explicit TMessages(const QStringList& lines) { setLines(lines); }

    // Replaces the table with `lines`; a line without a bar is ignored.
    void setLines(const QStringList& lines);
    QStringList Lines() const;

    // The text of `key` with its line breaks; "" for an unknown key.
    QString Msg(const QString& key) const;
    bool Contains(const QString& key) const;
    // Adds `key`, or replaces its text when it is there.
    void Add(const QString& key, const QString& text);
    // Adds a screen's own table: pairs of a Latin-1 key and a UTF-8 text.
    void Add(std::initializer_list<std::pair<const char*, const char*>> texts);
    void Delete(const QString& key);
    int Count() const { return int(items_.size()); }

    // The text of `keyOrText` when it is a key, otherwise `keyOrText` itself.
    QString Resolve(const QString& keyOrText) const;

    // Message box with the text of a key (or the text given); `buttons` a MsgButton set.
    // Returns the ModalResult of the button chosen (mrOk for a plain message).
    int ShowMsg(const QString& keyOrText, MsgKind kind = MsgKind::Information, int buttons = mbOK,
                const QString& caption = {}) const;
    // The same with captioned buttons, whose captions are keys or texts: 10 for the first,
    // 11 for the second, 12 for the third; mrCancel when closed without a button.
    int ShowMsgAlert(const QString& keyOrText, MsgKind kind, const QStringList& captions) const;

  private:
    struct Item {
        QString key;
        QString text;
    };
    int find(const QString& key) const;
    std::vector<Item> items_;
};

// `text` with each "%s" / "%d" replaced by the next of `args` ("%%" is a percent sign).
QString formatMsg(const QString& text, const QStringList& args);

}  // namespace af
