#pragma once
// Scripted answers of modal windows for unattended runs (tests): instead of being cancelled,
// a window named in the script is shown and its controls are clicked in order, as an
// operator would. One step a line, blank lines and "#" comments ignored:
//
//   # <screen code> click <control>
//   CMP07601 click rbtTFiliDest
//   CMP07601 click sbtConfirma
//   # <screen code> type <grid>.<FIELD> <text>: the grid's current row, that field's
//   # column; the text typed key by key as an operator types it, then Enter
//   CMP07600 type dbgItemAF.DTNOVAENTRAF 25/12/2026
//   # <screen code> type <text box> <text>: typed key by key into that memo or line edit
//   CMP03109 type memObserv Prazo inviável
//   # <screen code> key <grid>.<FIELD> <key>...: the grid's current row, that field's
//   # column; the named keys (Space, Down, Up, Home, End) pressed in order
//   CMP07600 key dbgItemAF.IDMARCADO2 Space Down Space
//   # MSG answer <button> <text>: the question whose text starts with <text> is answered
//   # by its button captioned <button> (Sim, Não, ...) instead of the least committing one
//   MSG answer Sim Confirma aprovação
//
// A window is known by its screen code (the text of its "lblCodTela" label). The steps of
// the screen an unattended run opens (not a modal window) run once it is open.

#include <QList>
#include <QString>

class QWidget;

namespace afhost {

// The screen code of a form: its "lblCodTela" label's text, empty when it has none.
QString screenCodeOf(const QWidget& form);

class ModalScript {
  public:
    struct Step {
        QString screen;
        QString control;
        QString text;  // "type" steps: what is typed; empty for "click"
        bool type = false;
        bool key = false;     // "key" steps: text holds the key names
        bool answer = false;  // "answer" steps: control is the button, text the question
    };

    // Reads the steps; false with *error (naming the line) on a malformed line.
    bool parse(const QString& text, QString* error);
    bool load(const QString& file, QString* error);

    bool answers(const QString& screen) const;
    // Shows `form` modal, runs its steps and gives its result: the ModalResult its controls
    // set, or cancel (the window closed) when they left it open. A step that cannot be
    // done (no such control, not enabled) stops the script with *error set.
    int run(QWidget& form, QString* error) const;
    // Runs the steps of `form`'s screen on it as it stands (an open, non-modal screen);
    // false with *error when a step cannot be done.
    bool runOn(QWidget& form, QString* error) const;

    // The button caption (one of `captions`) the script answers a question with, by the
    // start of its text; -1 when no step answers it.
    int answerFor(const QString& text, const QStringList& captions) const;

    const QList<Step>& steps() const { return steps_; }

  private:
    // One step on `form`; false with *error.
    static bool runStep(QWidget& form, const Step& s, QString* error);
    // Steps added for the approval run: a typing into a text box, named keys on a grid cell.
    static bool parseExtra(const QStringList& words, QList<Step>& steps);
    static bool typeIntoText(QWidget& form, const Step& s, QString* error);
    static bool pressKeys(QWidget& form, const Step& s, QString* error);
    QList<Step> steps_;
};

}  // namespace afhost
