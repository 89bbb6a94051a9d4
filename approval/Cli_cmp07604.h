#pragma once
// Unit Cli_cmp07604: the rejection justification dialog "Justificativa de reprovação"
// (CMP03109). The marking actions of the approval screen open it through CriaJustReprov;
// a confirmed text is handed back in the approval screen's stJustReprov, and only then.

#include "module/Units.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/framework/Screens.h"

class QFrame;
class QPlainTextEdit;
class QScrollArea;

namespace Cli_cmp07604 {

class TfrmJustReprov : public af::TfrmRotiGeral {
    Q_OBJECT
  public:
    // The most the memo takes; the item keeps the first 100 (the field's width).
    static constexpr int kMaxLength = 300;

    explicit TfrmJustReprov(QWidget* parent = nullptr);
    ~TfrmJustReprov() override;

    QFrame* panObservProd = nullptr;  // lowered panel on the left
    QFrame* panObserv = nullptr;      // the two nested panels around the scroll box
    QFrame* panMemo = nullptr;
    QScrollArea* scbObserv = nullptr;
    QPlainTextEdit* memObserv = nullptr;  // no border, at most kMaxLength characters
    af::ClientDataSet cdsObservacao;      // DSJUSTITMAFRPV (100): brings the item's text in

    void FormCreate() override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
    void FormKeyPress(QChar& key) override;
    void sbtConfirmaClick() override;
    void FormClose(CloseAction& action) override;

  private:
    // Keeps the memo within kMaxLength characters, as typed or pasted.
    void limitMemo();
};

}  // namespace Cli_cmp07604
