#pragma once
// Unit Cli_cmp07601: the filter dialog "Filtro de Alteração/Aprovação de AF's" (CMP07601)
// and its saved-criteria records.

#include "module/Units.h"
#include "platform/framework/Screens.h"

#include <QDateTime>

namespace Cli_cmp07601 {

// One selection group: "Lista" checked and the group's list text ("_a_b_").
struct TFornecedor { bool boLista = false; QString stLista; };
struct TComprador { bool boLista = false; QString stLista; };
struct TFiliDest { bool boLista = false; QString stLista; };
struct TAF { bool boLista = false; QString stLista; };

// The saved criteria; the all-zero value stands for both AF kinds and all items.
struct TFILTRO {
    TFornecedor Fornecedor;
    TComprador Comprador;
    TFiliDest FiliDest;
    TAF AF;
    QDateTime dtIniAF;
    QDateTime dtFinAF;
    QDateTime dtEntrIni;
    QDateTime dtEntrFim;
    bool boNaoAutomatica = false;
    bool boNaoManual = false;
    bool boNaoTodosItens = false;
    bool boAlterados = false;
};

class TfrmFiltroAprovacao : public af::TfrmFiltroPadrao {
    Q_OBJECT
public:
    explicit TfrmFiltroAprovacao(QWidget* parent = nullptr);
    ~TfrmFiltroAprovacao() override;

    // Hidden, not released: the dialog keeps its state for the whole load of the module.
    void FormClose(CloseAction& action) override;
};

}  // namespace Cli_cmp07601
