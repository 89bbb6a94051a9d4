// The approval run on the real screen: demo AF 0000100007 with three pending changes (a new
// quantity 0, a new date, a new date to reject), decided through the marking handlers and
// sent to the demo server; the database, its history and the SMTP sink show each decision once.
#include "approval/Cli_cmp07604.h"
#include "tests/integration/confirm/ConfirmFixture.h"

#include "platform/framework/Action.h"
#include "platform/framework/Consiste.h"
#include "platform/framework/Guards.h"

#include <QPlainTextEdit>

namespace af::test {
namespace {

// The middle item gets this date. The expected QDate(2027, 6, 15) and the "15/06/2027" in the
// refusal message are this same day written out again, so all of them change together.
const QString kNovaData = QStringLiteral("2027-06-15 00:00:00");
const QString kDataRejeitada = QStringLiteral("2027-06-16 00:00:00");
// %1 takes the product code, while the AF number is written out in the text, so the template fits
// only the demo AF that the fixture opens.
const QString kOutroOperador = QStringLiteral(
    "O item %1 da AF 0000100007 foi alterado por outro operador depois de carregado. "
    "Nada foi gravado; verifique a AF novamente.");

// Base fixture of the approval tests. prepareSql() seeds the pending changes, markItems() decides
// them on the grid, and the remaining helpers read the database directly, so the expectations rest
// on what was stored and not on what the screen shows. Derived fixtures vary the seed through
// manager() or by extending prepareSql().
class ApproveRun : public ConfirmTest {
  protected:
    // The items are addressed by the lowest and highest product code, as subqueries spliced
    // unquoted into the updates. With three items, NOT IN (first, last) leaves exactly the middle
    // one, so each item gets its own kind of change.
    QStringList prepareSql() override {
        const QString first =
            QStringLiteral("(SELECT MIN(CDPRODUTO) FROM ITEMAUTF WHERE NRAUTOFORN = '%1')")
                .arg(kAF);
        const QString last =
            QStringLiteral("(SELECT MAX(CDPRODUTO) FROM ITEMAUTF WHERE NRAUTOFORN = '%1')")
                .arg(kAF);
        // In product order the items receive quantity 0, kNovaData and kDataRejeitada. The last
        // two statements set the AF and its supplier to known flags, so that the only questions
        // asked are those a test turns on itself.
        return {
            QStringLiteral("UPDATE ITEMAUTF SET QTNOVAPROGAF = 0, DSJUSTITMAF = 'Sem estoque', "
                           "IDTIPOLANITM = 'M'"
                           " WHERE NRAUTOFORN = '%1' AND CDPRODUTO = %2")
                .arg(kAF, first),
            QStringLiteral("UPDATE ITEMAUTF SET DTNOVAENTRAF = '%2', DSJUSTITMAF = 'Atraso', "
                           "IDTIPOLANITM = 'M'"
                           " WHERE NRAUTOFORN = '%1' AND CDPRODUTO NOT IN (%3, %4)")
                .arg(kAF, kNovaData, first, last),
            QStringLiteral("UPDATE ITEMAUTF SET DTNOVAENTRAF = '%2', DSJUSTITMAF = 'Atraso', "
                           "IDTIPOLANITM = 'M'"
                           " WHERE NRAUTOFORN = '%1' AND CDPRODUTO = %3")
                .arg(kAF, kDataRejeitada, last),
            QStringLiteral(
                "UPDATE AUTFORN SET IDATUSOLILAF = 'N', IDOBLIBAFMAN = '%2', IDTIPOLANCAF = '%3'"
                " WHERE NRAUTOFORN = '%1'")
                .arg(kAF, manager() ? QStringLiteral("S") : QStringLiteral("N"),
                     manager() ? QStringLiteral("M") : QStringLiteral("A")),
            QStringLiteral(
                "UPDATE FORNECEDOR SET IDGERAFDTENT = 'N'"
                " WHERE CDFORNECED = (SELECT CDFORNECED FROM AUTFORN WHERE NRAUTOFORN = '%1')")
                .arg(kAF)};
    }
    // Decides whether the AF is seeded with IDOBLIBAFMAN 'S' and IDTIPOLANCAF 'M' or with 'N' and
    // 'A'. prepareSql() reads it through the virtual call, so an override changes the seed without
    // repeating the SQL.
    virtual bool manager() const { return false; }

    // Approves the first two items and rejects the third with a typed justification, through
    // the grid's double click as the operator does; the first item stays current.
    void markItems() {
        form->boAPAF = true;
        // The justification form opens inside the third double click, so its answer has to be
        // registered before the loop starts. The text typed here is what the first test later
        // reads back from DSJUSTITMAFRPV.
        fw.onModal(QStringLiteral("frmJustReprov"), [](QWidget& w) {
            auto& d = static_cast<Cli_cmp07604::TfrmJustReprov&>(w);
            d.memObserv->setPlainText(QStringLiteral("Prazo inviável"));
            af::runAction([&] { d.sbtConfirmaClick(); });
            return af::mrNone;
        });
        ClientDataSet& it = form->cdsItAprovaGeral;
        it.First();
        for (int row = 0; row < 3; ++row) {
            // The column that is current at the double click makes the decision: IDMARCADO2
            // approves rows 0 and 1, IDMARCADO3 rejects row 2. It is looked up by field name, so a
            // reordered grid does not change the marks, and a missing column stops at the check
            // below.
            const int c =
                Consiste::IndiceCol(*form->dbgItemAF, row < 2 ? QStringLiteral("IDMARCADO2")
                                                              : QStringLiteral("IDMARCADO3"));
            ASSERT_GE(c, 0);
            form->dbgItemAF->setSelectedIndex(c);
            // A failed ASSERT returns from markItems() only and not from the calling test, so the
            // first failure reported is the one to read; those after it may merely follow from
            // incomplete marks.
            ASSERT_TRUE(act([&] { form->dbgItemAFDblClick(); }));
            it.Next();
        }
        it.First();
        // Approved items are collected in cdsAuxItAprovaGeral and rejected ones in
        // cdsAuxItAprovaGeral1. Two and one here are the starting counts on which the later
        // expectations are built.
        ASSERT_EQ(form->cdsAuxItAprovaGeral.RecordCount(), 2);
        ASSERT_EQ(form->cdsAuxItAprovaGeral1.RecordCount(), 1);
    }

    // Per item in product order: "decision log" of its history rows, or "-".
    QStringList history() {
        // An item with one approval under log 15 gives "A 15". A second decision would give "A
        // 15,A 16", so comparing the whole list also proves that no item was decided twice.
        QStringList out;
        for (const QString& p : products()) {
            QStringList rows;
            for (int i = 0;; ++i) {
                // Each pass fetches a single row, the i-th by log number, because scalar()
                // delivers one value. The ordering keeps the offsets stable between the queries.
                const QVariant v = scalar(
                    QStringLiteral("SELECT IDDECISAO || ' ' || CAST(NRLOGPLANITEMAF AS VARCHAR(20))"
                                   " FROM HISTITEMAF WHERE NRAUTOFORN = '%1' AND CDPRODUTO = '%2'"
                                   " ORDER BY NRLOGPLANITEMAF LIMIT 1 OFFSET %3")
                        .arg(kAF, p)
                        .arg(i));
                // An offset past the last row yields null, which is the only way out of this loop.
                if (v.isNull()) break;
                rows << v.toString();
            }
            out << (rows.isEmpty() ? QStringLiteral("-") : rows.join(QLatin1Char(',')));
        }
        return out;
    }
    // Ordered by product code, as the MIN and MAX of prepareSql() are: index 0 is the item with
    // quantity 0, index 1 the one with the new date, index 2 the one to reject. The tests index
    // the list on that basis.
    QStringList products() {
        QStringList out;
        for (int i = 0; i < 3; ++i)
            out << scalar(QStringLiteral("SELECT CDPRODUTO FROM ITEMAUTF WHERE NRAUTOFORN = '%1' "
                                         "ORDER BY CDPRODUTO"
                                         " LIMIT 1 OFFSET %2")
                              .arg(kAF)
                              .arg(i))
                       .toString();
        return out;
    }
    // The column is inserted as SQL text and not as a quoted value, so a caller can pass an
    // expression such as COALESCE(IDCANCITEM, 'N') as well as a plain column name.
    QString itemText(const QString& produto, const QString& column) {
        return scalar(QStringLiteral(
                          "SELECT %3 FROM ITEMAUTF WHERE NRAUTOFORN = '%1' AND CDPRODUTO = '%2'")
                          .arg(kAF, produto, column))
            .toString();
    }
    // Gives "1" while the item has a new date or a new quantity waiting and "0" once both are
    // null. Quantity 0 still counts as waiting, since the test is for null and not for zero.
    QString pending(const QString& produto) {
        return scalar(
                   QStringLiteral(
                       "SELECT COUNT(*) FROM ITEMAUTF WHERE NRAUTOFORN = '%1' AND CDPRODUTO = '%2'"
                       " AND (DTNOVAENTRAF IS NOT NULL OR QTNOVAPROGAF IS NOT NULL)")
                       .arg(kAF, produto))
            .toString();
    }
    // Takes the highest number in the whole log table, not just this AF's. It names the run under
    // test only when read after that run and before the next one.
    QString lastLog() {
        return scalar(QStringLiteral("SELECT MAX(NRLOGPLANITEMAF) FROM LOGAPROVACAO")).toString();
    }
};

TEST_F(ApproveRun, DecisionsAreSentUnderOneLogTheAFClosedTheManagersToldAndTheListReloaded) {
    openAF();
    markItems();
    const QStringList p = products();

    // "No" sends nothing.
    fw.expectAsk(QStringLiteral("Confirma aprovação/reprovação das alterações sobre as AF's."),
                 mrNo);
    // Declining is a normal end of the handler, so act() still gives true. The refusals in the
    // later tests give false because they end in an error.
    ASSERT_TRUE(act([&] { form->sbtAprovarClick(); }));
    EXPECT_EQ(serverCalls(QStringLiteral("SetProximoLog")), 0);
    // "T" is the value the field holds whenever no run is in progress. The tests check it again
    // after a completed run, a failed one and a refused one.
    EXPECT_EQ(form->stNrLogPlanItemAF, QStringLiteral("T"));

    // The click runs through all its questions before it returns, so every answer is queued
    // beforehand. verifyAllConsumed() then proves that none of them was left unasked.
    fw.expectAsk(QStringLiteral("Confirma aprovação/reprovação das alterações sobre as AF's."),
                 mrYes);
    fw.expectAsk(QStringLiteral("Deseja enviar e-mail para o gestor AF."), mrYes);
    fw.expectCaptioned(QStringLiteral("Deseja utilizar SMTP para envio de e-mail."), mrButton1);
    ASSERT_TRUE(act([&] { form->sbtAprovarClick(); }));
    EXPECT_TRUE(fw.verifyAllConsumed());

    const QString log = lastLog();
    EXPECT_EQ(history(), (QStringList{QStringLiteral("A ") + log, QStringLiteral("A ") + log,
                                      QStringLiteral("R ") + log}));
    // Approving a new quantity of 0 cancels the item, which shows as 'S' in IDCANCITEM.
    EXPECT_EQ(itemText(p[0], QStringLiteral("COALESCE(IDCANCITEM, 'N')")), QStringLiteral("S"));
    EXPECT_EQ(
        sqlDate(scalar(
            QStringLiteral(
                "SELECT DTPROGITMAF FROM ITEMAUTF WHERE NRAUTOFORN = '%1' AND CDPRODUTO = '%2'")
                .arg(kAF, p[1]))),
        QDate(2027, 6, 15));
    EXPECT_EQ(itemText(p[2], QStringLiteral("DSJUSTITMAFRPV")), QStringLiteral("Prazo inviável"));
    // The rejected item is included: a rejection clears the waiting change just as an approval
    // does, so nothing is left to decide again.
    for (const QString& prod : p)
        EXPECT_EQ(pending(prod), QStringLiteral("0")) << prod.toStdString();
    // One log, one decision per item, a check per approved item and one closing.
    EXPECT_EQ(serverCalls(QStringLiteral("SetProximoLog")), 1);
    EXPECT_EQ(serverCalls(QStringLiteral("UpdItm")), 3);
    EXPECT_EQ(serverCalls(QStringLiteral("VerificaIncons")), 3);
    EXPECT_EQ(form->nrItAprovados, 2);
    EXPECT_EQ(form->nrItReprovados, 1);
    // One run gives two messages, in line with the two managers of COMP01.
    EXPECT_EQ(sink.count(), 2);

    EXPECT_EQ(form->stNrLogPlanItemAF, QStringLiteral("T"));
    // The run filters the list while it works and lifts the filter only at a successful end. The
    // test of the failed run expects the opposite state here, and boDescartaMarcas differs in the
    // same way.
    EXPECT_FALSE(form->cdsAprova.Filtered());
    EXPECT_TRUE(form->boDescartaMarcas);
    // The list requested again starts without marks (the filter's request empties both sets).
    EXPECT_EQ(form->cdsAuxItAprovaGeral.RecordCount(), 0);
    EXPECT_EQ(form->cdsAuxItAprovaGeral1.RecordCount(), 0);
    EXPECT_EQ(serverCalls(QStringLiteral("GetAprovaAF")), 3);  // opening, re-check, filter confirm
    EXPECT_EQ(form->cdsAprova.FieldByName(u"NRAUTOFORN").AsString(), kAF);
    EXPECT_FALSE(form->cdsAprova.ControlsDisabled());
    EXPECT_FALSE(form->cdsItAprovaGeral.ControlsDisabled());
}

// Covers a failure in the middle of a run: what was already sent stays, what follows is not sent,
// and the same marks can be run again.
TEST_F(ApproveRun, AFailedDecisionStopsTheRunAndARunAgainDecidesNothingTwice) {
    openAF();
    markItems();
    const QStringList p = products();
    // Another operator moves the second item's change after the screen loaded it.
    execSql({QStringLiteral(
                 "UPDATE ITEMAUTF SET DTNOVAENTRAF = '2027-07-01 00:00:00' WHERE NRAUTOFORN = '%1'"
                 " AND CDPRODUTO = '%2'")
                 .arg(kAF, p[1])});
    fw.expectAsk(QStringLiteral("Confirma aprovação/reprovação das alterações sobre as AF's."),
                 mrYes);
    // The message must name the second item, which shows that the first one passed and that the
    // run stopped exactly there.
    fw.expectError(kOutroOperador.arg(p[1]));
    EXPECT_FALSE(act([&] { form->sbtAprovarClick(); }));
    EXPECT_TRUE(fw.verifyAllConsumed());
    const QString first = lastLog();
    // Each decision is stored by itself. The first approval survives the failure of the second,
    // and the rejection, which comes last, was never sent.
    EXPECT_EQ(history(), (QStringList{QStringLiteral("A ") + first, QStringLiteral("-"),
                                      QStringLiteral("-")}));
    // What stays behind: the restricted list, the marks, the counters of what was sent.
    EXPECT_EQ(form->stNrLogPlanItemAF, QStringLiteral("T"));
    EXPECT_TRUE(form->cdsAprova.Filtered());
    EXPECT_FALSE(form->boDescartaMarcas);
    EXPECT_EQ(form->cdsAuxItAprovaGeral.RecordCount(), 2);
    // The approved counter already includes the refused item, so it reads 2 although the history
    // holds one approval. The rejected counter stays at 0 because the run never got that far.
    EXPECT_EQ(form->nrItAprovados, 2);
    EXPECT_EQ(form->nrItReprovados, 0);
    EXPECT_EQ(sink.count(), 0);
    // Although the run ended in an error, the controls must be enabled again, or the grids would
    // stay frozen for the operator.
    EXPECT_FALSE(form->cdsAprova.ControlsDisabled());
    EXPECT_FALSE(form->cdsItAprovaGeral.ControlsDisabled());
    // One check for each of the two approved items and no closing call. The second item passed its
    // check and was refused only when its decision was sent.
    EXPECT_EQ(serverCalls(QStringLiteral("VerificaIncons")), 2);

    // The other operator's change undone; the run again sends everything under a new log.
    execSql(
        {QStringLiteral(
             "UPDATE ITEMAUTF SET DTNOVAENTRAF = '%3' WHERE NRAUTOFORN = '%1' AND CDPRODUTO = '%2'")
             .arg(kAF, p[1], kNovaData)});
    fw.expectAsk(QStringLiteral("Confirma aprovação/reprovação das alterações sobre as AF's."),
                 mrYes);
    fw.expectAsk(QStringLiteral("Deseja enviar e-mail para o gestor AF."), mrNo);
    // Nothing is marked again before this click; the run works from the marks that the failed one
    // left in place.
    ASSERT_TRUE(act([&] { form->sbtAprovarClick(); }));
    EXPECT_TRUE(fw.verifyAllConsumed());
    const QString second = lastLog();
    EXPECT_NE(first, second);
    // The first item keeps only its first log. It is sent again in the second run, but the server
    // adds no further history row for it.
    EXPECT_EQ(history(), (QStringList{QStringLiteral("A ") + first, QStringLiteral("A ") + second,
                                      QStringLiteral("R ") + second}));
    // The calls add up over the whole test: two in the first run, one accepted and one refused,
    // then all three items in the second.
    EXPECT_EQ(serverCalls(QStringLiteral("UpdItm")), 2 + 3);
}

TEST_F(ApproveRun, RefusalsBeforeTheLogNumberSendNothing) {
    openAF();
    markItems();
    // The cases share one screen and run in the order listed, each starting from what the previous
    // one left. A new case has to undo any earlier change that would trigger its refusal first.
    struct Case {
        const char* name;
        std::function<void()> prepare;
        QString message;
    };
    ClientDataSet& it = form->cdsItAprovaGeral;
    const Case cases[] = {
        // One delivery date for the AF: the rejected item keeps its date, which is not the
        // common new date of the first marked item with one.
        {"one delivery date per AF",
         [&] {
             // This changes the row held by the screen, not the database, where prepareSql()
             // stored 'N' for the supplier.
             form->cdsAprova.Edit();
             form->cdsAprova.FieldByName(u"IDGERAFDTENT").setAsString(QStringLiteral("S"));
             form->cdsAprova.Post();
         },
         QStringLiteral("Devido ao parâmetro do fornecedor \"Gerar AF por Data de Entrega\"  todos "
                        "os itens devem ser "
                        "aprovados com a data de entrega 15/06/2027.")},
        {"rejection without justification",
         [&] {
             // Back to 'N', because otherwise the single-date rule of the previous case would
             // still apply to this one.
             form->cdsAprova.Edit();
             form->cdsAprova.FieldByName(u"IDGERAFDTENT").setAsString(QStringLiteral("N"));
             form->cdsAprova.Post();
             // Neither the item nor its row of the rejected set holds a justification.
             it.Last();
             // The guard holds the flag until the lambda returns, so it covers both Posts below.
             // It has to stand before the first Edit.
             af::FlagGuard noRules(form->boSemValidacao);
             it.Edit();
             it.FieldByName(u"DSJUSTITMAFRPV").Clear();
             it.Post();
             it.First();
             ClientDataSet& rej = form->cdsAuxItAprovaGeral1;
             rej.First();
             rej.Edit();
             rej.FieldByName(u"DSJUSTITMAFRPV").Clear();
             rej.Post();
         },
         QStringLiteral("Justificativa de reprovação deve ser informada.")},
        {"no decision at all",
         [&] {
             // The run takes its decisions from these two sets, so emptying them is enough to
             // leave nothing selected, whatever marks the grid still shows.
             form->cdsAuxItAprovaGeral.EmptyDataSet();
             form->cdsAuxItAprovaGeral1.EmptyDataSet();
         },
         QStringLiteral("Não há AF selecionada.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        // The confirmation comes before the refusals, so every case has to answer it with yes to
        // reach its own message.
        fw.expectAsk(QStringLiteral("Confirma aprovação/reprovação das alterações sobre as AF's."),
                     mrYes);
        fw.expectError(c.message);
        EXPECT_FALSE(act([&] { form->sbtAprovarClick(); }));
        EXPECT_TRUE(fw.verifyAllConsumed());
        EXPECT_EQ(form->stNrLogPlanItemAF, QStringLiteral("T"));
        EXPECT_FALSE(form->cdsAprova.ControlsDisabled());
        EXPECT_FALSE(it.ControlsDisabled());
    }
    // Checked once after the loop: the counts cover all three cases, so a single call in any of
    // them would show here.
    EXPECT_EQ(serverCalls(QStringLiteral("SetProximoLog")), 0);
    EXPECT_EQ(serverCalls(QStringLiteral("UpdItm")), 0);
    EXPECT_EQ(history(),
              (QStringList{QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-")}));
}

TEST_F(ApproveRun, TheRequisitionAndSupplierQuestionsComeInTheirPlaces) {
    openAF();
    markItems();
    // This flag brings up the supplier question, and IDATUSOLILAF 'S' the one about requisitions.
    // The seed stores 'N' for the latter, which keeps that question out of the other tests.
    form->boGEAF = true;
    form->cdsAprova.Edit();
    form->cdsAprova.FieldByName(u"IDATUSOLILAF").setAsString(QStringLiteral("S"));
    form->cdsAprova.Post();
    fw.expectAsk(QStringLiteral("Confirma aprovação/reprovação das alterações sobre as AF's."),
                 mrYes);
    // The first approved item with a new quantity asks once.
    fw.expectAsk(QStringLiteral("Deseja atualizar as solicitações de compras?"), mrYes);
    fw.expectAsk(QStringLiteral("Deseja enviar e-mail para o gestor AF."), mrNo);
    // Approved items were sent and the screen holds "GEAF": the supplier's question (declined
    // here: the document itself is the dispatch tests' subject).
    fw.expectAsk(QStringLiteral("Deseja enviar e-mail para o fornecedor."), mrNo);
    ASSERT_TRUE(act([&] { form->sbtAprovarClick(); }));
    EXPECT_TRUE(fw.verifyAllConsumed());
    const QString log = lastLog();
    // Declining both e-mails has no effect on the decisions, which are stored as in a plain run.
    EXPECT_EQ(history(), (QStringList{QStringLiteral("A ") + log, QStringLiteral("A ") + log,
                                      QStringLiteral("R ") + log}));
}

// A second open AF of the same destination with one pending new quantity, without limits.
class ApproveRunTwoAFs : public ApproveRun {
  protected:
    // Returns a subquery and not a number, so every statement using it evaluates it afresh. They
    // all reach the same AF only because none of them changes IDSITUATUAAF or CDFILDEST, on which
    // the choice depends.
    static QString second() {
        return QStringLiteral(
                   "(SELECT MIN(NRAUTOFORN) FROM AUTFORN WHERE NRAUTOFORN <> '%1' AND IDSITUATUAAF "
                   "= 'A'"
                   " AND CDFILDEST = (SELECT CDFILDEST FROM AUTFORN WHERE NRAUTOFORN = '%1'))")
            .arg(kAF);
    }
    QStringList prepareSql() override {
        // The order matters: the second AF is first cleared of all waiting changes and then given
        // exactly one, the scheduled quantity plus 1 on its lowest product. Reversed, the clearing
        // would wipe out that change.
        QStringList sql = ApproveRun::prepareSql();
        sql << QStringLiteral(
                   "UPDATE ITEMAUTF SET DTNOVAENTRAF = NULL, QTNOVAPROGAF = NULL, DSJUSTITMAF = "
                   "NULL,"
                   " IDTIPOLANITM = NULL WHERE NRAUTOFORN = %1")
                   .arg(second())
            << QStringLiteral(
                   "UPDATE ITEMAUTF SET QTNOVAPROGAF = QTPROGITMAF + 1, DSJUSTITMAF = 'Mais', "
                   "IDTIPOLANITM = 'M'"
                   " WHERE NRAUTOFORN = %1 AND CDPRODUTO = (SELECT MIN(CDPRODUTO) FROM ITEMAUTF "
                   "WHERE NRAUTOFORN = %1)")
                   .arg(second())
            << QStringLiteral(
                   "UPDATE AUTFORN SET DTLIMENTAF = NULL, IDCONFFORN = 'N', IDAUDALTAF = 'N', "
                   "IDATUSOLILAF = 'N',"
                   " IDOBLIBAFMAN = 'N', IDPERMALTAF = 'S' WHERE NRAUTOFORN = %1")
                   .arg(second())
            << QStringLiteral(
                   "UPDATE FORNECEDOR SET VRMINIMOAF = 0, QTLOTEMIN = 0, CDPERIENTR = NULL, "
                   "CDFORNERELAC = NULL,"
                   " IDGERAFDTENT = 'N' WHERE CDFORNECED = (SELECT CDFORNECED FROM AUTFORN WHERE "
                   "NRAUTOFORN = %1)")
                   .arg(second());
        return sql;
    }
};

TEST_F(ApproveRunTwoAFs, BothAFsGoUnderOneLogAndEachWithAnApprovedItemIsClosed) {
    openAF();
    // Marks the items of the first AF while it is still the current one; only then does the test
    // move to the second.
    markItems();
    // Resolved to a plain number before the run, so the later checks do not depend on evaluating
    // the subquery again once the data has changed.
    const QString nr2 = scalar(QStringLiteral("SELECT %1").arg(second())).toString();
    ASSERT_FALSE(nr2.isEmpty());
    ASSERT_TRUE(form->cdsAprova.Locate(QStringLiteral("NRAUTOFORN"), nr2))
        << "AF " << nr2.toStdString() << " not listed";
    ClientDataSet& it = form->cdsItAprovaGeral;
    ASSERT_TRUE(it.Locate(
        QStringLiteral("CDPRODUTO"),
        scalar(QStringLiteral("SELECT MIN(CDPRODUTO) FROM ITEMAUTF WHERE NRAUTOFORN = '%1'")
                   .arg(nr2))));
    form->dbgItemAF->setSelectedIndex(
        Consiste::IndiceCol(*form->dbgItemAF, QStringLiteral("IDMARCADO2")));
    ASSERT_TRUE(act([&] { form->dbgItemAFDblClick(); }));
    // Two approvals from markItems() plus the one just made: the set collects marks across AFs and
    // is not restarted when the current AF changes.
    ASSERT_EQ(form->cdsAuxItAprovaGeral.RecordCount(), 3);

    fw.expectAsk(QStringLiteral("Confirma aprovação/reprovação das alterações sobre as AF's."),
                 mrYes);
    fw.expectAsk(QStringLiteral("Deseja enviar e-mail para o gestor AF."), mrNo);
    ASSERT_TRUE(act([&] { form->sbtAprovarClick(); }));
    EXPECT_TRUE(fw.verifyAllConsumed());
    const QString log = lastLog();
    EXPECT_EQ(history(), (QStringList{QStringLiteral("A ") + log, QStringLiteral("A ") + log,
                                      QStringLiteral("R ") + log}));
    // history() covers only the demo AF, so the second one is counted here, under the same log
    // number.
    EXPECT_EQ(
        scalar(
            QStringLiteral(
                "SELECT COUNT(*) FROM HISTITEMAF WHERE NRAUTOFORN = '%1' AND NRLOGPLANITEMAF = %2")
                .arg(nr2, log))
            .toInt(),
        1);
    EXPECT_EQ(serverCalls(QStringLiteral("SetProximoLog")), 1);
    // Three decisions for the first AF, counting its rejection, and one for the second.
    EXPECT_EQ(serverCalls(QStringLiteral("UpdItm")), 4);
    // Three checks of approved items and the closing of both AFs.
    EXPECT_EQ(serverCalls(QStringLiteral("VerificaIncons")), 3 + 2);
    // The run started on the second AF and returns to it.
    EXPECT_EQ(form->cdsAprova.FieldByName(u"NRAUTOFORN").AsString(), nr2);
}

class ApproveRunManager : public ApproveRun {
  protected:
    bool manager() const override { return true; }
    // Looks the password up in the fixture's operator list, so it is not repeated in the test. The
    // result is empty if GER01 is not listed.
    QString managerPassword() {
        for (const DemoOperator& o : operators)
            if (o.code == QLatin1String("GER01")) return o.password;
        return {};
    }
};

TEST_F(ApproveRunManager, ThePasswordIsAskedOnceAndTheServerRequiresItsConfirmation) {
    openAF();
    markItems();
    const QString conf =
        QStringLiteral("Confirma aprovação/reprovação das alterações sobre as AF's.");
    // COMP01 has two managers: the pick list, then the password of the one picked, refused.
    fw.expectAsk(conf, mrYes);
    fw.expectPickRow(QStringLiteral("Gerente"), QStringLiteral("CDOPERGERE"),
                     QVariant(QStringLiteral("GER01")));
    // The false makes the password dialog fail. The run then stops without an error message,
    // unlike the next attempt, which the server itself refuses.
    fw.expectPassword(QStringLiteral("GER01"), false);
    EXPECT_FALSE(act([&] { form->sbtAprovarClick(); }));
    EXPECT_TRUE(fw.verifyAllConsumed());
    EXPECT_EQ(Cli_cmp07600::stImpSenhaOK, QStringLiteral("N"));
    // After the refusal the screen goes back to the items tab with the new delivery date column
    // selected.
    EXPECT_EQ(form->pgcPadrao->currentWidget(), form->tshProdutos);
    EXPECT_EQ(form->dbgItemAF->SelectedIndex(),
              Consiste::IndiceCol(*form->dbgItemAF, QStringLiteral("DTNOVAENTRAF")));
    EXPECT_EQ(history(),
              (QStringList{QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-")}));

    // A client that answers for the dialog without the server's check is still refused.
    fw.expectAsk(conf, mrYes);
    fw.expectPickRow(QStringLiteral("Gerente"), QStringLiteral("CDOPERGERE"),
                     QVariant(QStringLiteral("GER01")));
    // The true only answers the dialog on the client side. The server keeps its own record of
    // confirmed passwords for the session and has none yet.
    fw.expectPassword(QStringLiteral("GER01"), true);
    fw.expectError(QStringLiteral(
        "A AF 0000100007 só pode ser aprovada mediante senha da gerência do comprador, que "
        "não foi confirmada nesta sessão."));
    EXPECT_FALSE(act([&] { form->sbtAprovarClick(); }));
    EXPECT_TRUE(fw.verifyAllConsumed());
    EXPECT_EQ(history(),
              (QStringList{QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-")}));

    // The manager confirms on the server in this session, as the host's dialog does; the
    // screen does not ask again.
    const QVariant r = form->netAprova.AppServer().call(
        QStringLiteral("ConfereSenha"), {QStringLiteral("GER01"), managerPassword()});
    ASSERT_TRUE(Consiste::CheckResultServ(r, false, Consiste::rkPacket).toBool());
    // No pick list or password is queued this time. The marks have survived both refusals, so the
    // run sends the original three decisions.
    fw.expectAsk(conf, mrYes);
    fw.expectAsk(QStringLiteral("Deseja enviar e-mail para o gestor AF."), mrNo);
    ASSERT_TRUE(act([&] { form->sbtAprovarClick(); }));
    EXPECT_TRUE(fw.verifyAllConsumed());
    const QString log = lastLog();
    EXPECT_EQ(history(), (QStringList{QStringLiteral("A ") + log, QStringLiteral("A ") + log,
                                      QStringLiteral("R ") + log}));
}

// Every item of the AF with a new delivery date, all approved: the first decision moves its
// item to the new date (the date is part of the item's key) while the screen still holds the
// old one, and the checks of the later items still name it.
class ApproveRunNewDates : public ApproveRun {
  protected:
    // The extra statement has to come after the base ones, since it overwrites them: quantity 0 is
    // dropped and the date meant for rejection is replaced, which leaves all three items with
    // kNovaData.
    QStringList prepareSql() override {
        return ApproveRun::prepareSql() +
               QStringList{
                   QStringLiteral("UPDATE ITEMAUTF SET QTNOVAPROGAF = NULL, DTNOVAENTRAF = '%2'"
                                  " WHERE NRAUTOFORN = '%1'")
                       .arg(kAF, kNovaData)};
    }
};

TEST_F(ApproveRunNewDates, EachApprovedDateIsAppliedOnceAndTheLaterChecksStillPass) {
    openAF();
    form->boAPAF = true;
    ClientDataSet& it = form->cdsItAprovaGeral;
    const int c = Consiste::IndiceCol(*form->dbgItemAF, QStringLiteral("IDMARCADO2"));
    ASSERT_GE(c, 0);
    // Goes by the data set's end and not by a fixed count, and marks every row in the approval
    // column, so no justification form opens.
    for (it.First(); !it.Eof(); it.Next()) {
        form->dbgItemAF->setSelectedIndex(c);
        ASSERT_TRUE(act([&] { form->dbgItemAFDblClick(); }));
    }
    it.First();
    ASSERT_EQ(form->cdsAuxItAprovaGeral.RecordCount(), 3);
    fw.expectAsk(QStringLiteral("Confirma aprovação/reprovação das alterações sobre as AF's."),
                 mrYes);
    fw.expectAsk(QStringLiteral("Deseja enviar e-mail para o gestor AF."), mrNo);
    ASSERT_TRUE(act([&] { form->sbtAprovarClick(); }));
    EXPECT_TRUE(fw.verifyAllConsumed());
    const QString log = lastLog();
    // Exactly one "A" per item under a single log: moving an item to its new date does not get it
    // decided again.
    EXPECT_EQ(history(), (QStringList{QStringLiteral("A ") + log, QStringLiteral("A ") + log,
                                      QStringLiteral("A ") + log}));
    for (const QString& prod : products()) {
        EXPECT_EQ(pending(prod), QStringLiteral("0")) << prod.toStdString();
        EXPECT_EQ(sqlDate(scalar(QStringLiteral("SELECT DTPROGITMAF FROM ITEMAUTF WHERE "
                                                "NRAUTOFORN = '%1' AND CDPRODUTO = '%2'")
                                     .arg(kAF, prod))),
                  QDate(2027, 6, 15))
            << prod.toStdString();
    }
    // One check for each of the three approved items and one call for closing the AF.
    EXPECT_EQ(serverCalls(QStringLiteral("VerificaIncons")), 3 + 1);
}

}  // namespace
}  // namespace af::test
