// A screen opens as its operator left it (frame and column widths), maximised the first time,
// and "Restaurar disposição padrão" gives the designed layout back.
#include "host/MainWindow.h"
#include "host/ModuleLoader.h"
#include "host/QtFramework.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/framework/DBGrid.h"
#include "platform/framework/Screens.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A small screen with a two-column grid over an empty data set, enough to have a frame and column
// widths that can be stored.
class Screen : public af::TForm {
  public:
    Screen() {
        setWindowTitle(QStringLiteral("Tela de teste"));
        auto* l = new QVBoxLayout(this);
        code = new QLabel(QStringLiteral("CMP99999"), this);
        code->setObjectName(QStringLiteral("lblCodTela"));
        grid = new af::TDBGrid(this);
        grid->setObjectName(QStringLiteral("dbgTeste"));
        l->addWidget(grid);
        l->addWidget(code);
        data.addField(QStringLiteral("A"), af::FieldType::Text, 10);
        data.addField(QStringLiteral("B"), af::FieldType::Text, 10);
        data.CreateDataSet();
        source.setDataSet(&data);
        grid->setDataSource(&source);
        grid->addColumn(QStringLiteral("A"), QStringLiteral("Coluna A"), 120);
        grid->addColumn(QStringLiteral("B"), QStringLiteral("Coluna B"), 90);
        grid->refreshColumns();
        // Closing destroys the screen, so every opening in the test is a new object, and a width
        // that comes back can only have been stored outside it.
        setAttribute(Qt::WA_DeleteOnClose);
    }
    QLabel* code;
    af::TDBGrid* grid;
    af::ClientDataSet data;
    af::DataSource source;
};

// Runs the event loop for at least 200 ms (10 rounds of 20 ms), so that queued activations, layout
// work and deferred deletions are done before the test measures anything.
void settle() {
    for (int i = 0; i < 10; ++i) {
        QTest::qWait(20);
        QCoreApplication::processEvents();
    }
}

TEST(ScreenLayout, AScreenOpensAsLeftAndTheDesignedLayoutComesBack) {
    QTemporaryDir dir;
    afhost::HostSettings settings;
    // A file in a new temporary directory: the first opening finds no stored layout, and the
    // layouts of the user running the test are not touched.
    settings.set(QStringLiteral("layout/file"), dir.filePath(QStringLiteral("telas.ini")));
    afhost::QtFramework fw(settings);
    af::LoginData login;
    login.operador = QStringLiteral("COMP01");
    fw.setLogin(login);
    af::Framework::install(&fw);
    // Declared after fw, so it is destroyed before it and the global pointer is cleared in time,
    // also when the test leaves early.
    struct Uninstall {
        ~Uninstall() { af::Framework::install(nullptr); }
    } uninstall;
    afhost::ModuleLoader module;
    afhost::MainWindow win(fw, module);
    win.resize(1000, 700);
    win.show();

    const auto open = [&] {
        auto* s = new Screen;
        QMdiSubWindow* sub = win.mdiArea()->addSubWindow(s);
        s->show();
        win.mdiArea()->setActiveSubWindow(sub);
        settle();
        return std::pair{s, sub};
    };
    auto [first, sub1] = open();
    EXPECT_TRUE(sub1->isMaximized()) << "the first opening is maximised";
    // Read from the grid instead of assuming the 120 given to addColumn, so the later comparisons
    // hold even if the grid adjusts the width.
    const int designed = first->grid->columnWidth(0);

    // The operator widens a column, restores the frame to a smaller one, closes the screen.
    first->grid->setColumnWidth(0, designed + 77);
    // Back to normal before the geometry is set, since the stored frame has to be that of a normal
    // window, not of a maximised one.
    sub1->showNormal();
    sub1->setGeometry(20, 30, 500, 400);
    // Read back because the frame may not take exactly the size asked for.
    const QRect left = sub1->geometry();
    sub1->close();
    settle();

    // The earlier screen is gone by now, so first must not be used any more.
    auto [again, sub2] = open();
    EXPECT_FALSE(sub2->isMaximized());
    EXPECT_EQ(sub2->geometry(), left);
    EXPECT_EQ(again->grid->columnWidth(0), designed + 77);

    // "Restaurar disposição padrão": the designed layout, maximised.
    win.restoreDefaultLayout();
    settle();
    EXPECT_TRUE(sub2->isMaximized());
    EXPECT_EQ(again->grid->columnWidth(0), designed);
    // Closing after the reset must not bring the 77 extra pixels back; the third opening checks
    // this.
    sub2->close();
    settle();
    auto [third, sub3] = open();
    EXPECT_TRUE(sub3->isMaximized()) << "the restored default is what the next opening gets";
    EXPECT_EQ(third->grid->columnWidth(0), designed);
    sub3->close();
    settle();
}

}  // namespace
