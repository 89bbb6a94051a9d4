// A working session driven by keys alone, as a user without a mouse meets it: af-host in a
// real X window (Xvfb), real key events (xdotool), a real demo af-server. The host's trace
// (--trace-dir) says where each modal window lay, where the focus went and which grid cell
// was current; pictures of the screen come from ImageMagick's `import`, not from the host.
//
//   log-in -> filter -> page "Produtos" -> reject an item with a typed justification ->
//   edit a date -> confirm (Ctrl+S)
#include "platform/framework/GridTints.h"
#include "tests/support/AfServerProcess.h"
#include "tests/support/HostWindowSuite.h"
#include "tests/support/XvfbProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace {

const QString kBuild = QStringLiteral(AF_BUILD_DIR);

// One line of the host's trace, split at tabs.
using Line = QStringList;

QRect rectAt(const Line& l, int first) {
    return QRect(l.value(first).toInt(), l.value(first + 1).toInt(), l.value(first + 2).toInt(),
                 l.value(first + 3).toInt());
}

class KeyboardRunE2E : public af::test::HostWindowSuite<KeyboardRunE2E> {
  protected:
    void SetUp() override {
        HostWindowSuite::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* tool : {"xdotool", "import"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                GTEST_SKIP() << tool << " not installed";
        buyer_ = af::test::demoOperatorWithRights(*server_, QStringLiteral("APAF"));
        ASSERT_FALSE(buyer_.operador.isEmpty());
        trace_ = dir_.filePath(QStringLiteral("trace"));
    }
    void TearDown() override {
        if (host_.state() != QProcess::NotRunning) {
            host_.terminate();
            if (!host_.waitForFinished(5000)) host_.kill();
            host_.waitForFinished(5000);
        }
    }

    void startHost(const QStringList& extraArgs = {}, const QProcessEnvironment& extraEnv = {}) {
        const QString ini = hostSettings();
        QProcessEnvironment env = display().environment();
        env.remove(QStringLiteral("AF_E2E_PASSWORD"));
        for (const QString& k : extraEnv.keys()) env.insert(k, extraEnv.value(k));
        // A home of its own: nothing remembered from another run.
        env.insert(QStringLiteral("HOME"), dir_.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
        host_.setProcessEnvironment(env);
        host_.start(
            kBuild + QStringLiteral("/bin/af-host"),
            QStringList{QStringLiteral("--settings"), ini, QStringLiteral("--db"),
                        server_->sqliteFile(), QStringLiteral("--operator"), buyer_.operador,
                        QStringLiteral("--filial"), buyer_.filial, QStringLiteral("--open"),
                        QStringLiteral("CMP07600"), QStringLiteral("--trace-dir"), trace_} +
                extraArgs);
        ASSERT_TRUE(host_.waitForStarted(10000));
    }

    QList<Line> lines() const {
        QFile f(QDir(trace_).filePath(QStringLiteral("dialogs.txt")));
        QList<Line> out;
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return out;
        for (const QString& l : QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts))
            out << l.split(u'\t');
        return out;
    }
    // The first trace line after `from` (an index) that `match` accepts, waited for.
    std::optional<Line> waitFor(const std::function<bool(const Line&)>& match, int* from = nullptr,
                                int timeoutMs = 20000) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs && host_.state() == QProcess::Running) {
            const QList<Line> all = lines();
            for (int i = from ? *from : 0; i < all.size(); ++i)
                if (match(all[i])) {
                    if (from) *from = i + 1;
                    return all[i];
                }
            QThread::msleep(50);
        }
        return std::nullopt;
    }
    static std::function<bool(const Line&)> kind(const QString& k, const QString& window) {
        return [k, window](const Line& l) { return l.value(0) == k && l.value(1) == window; };
    }
    static std::function<bool(const Line&)> cell(const QString& grid, const QString& field,
                                                 int row = -1) {
        return [grid, field, row](const Line& l) {
            return l.value(0) == u"cell" && l.value(1) == grid && l.value(3) == field &&
                   (row < 0 || l.value(2).toInt() == row);
        };
    }
    // The trace's last lines, for a failure's message.
    std::string tail(int n = 12) const {
        QStringList out;
        for (const Line& l : lines().mid(std::max(0, int(lines().size()) - n))) out << l.join(u' ');
        return out.join(u'\n').toStdString();
    }
    // The last trace line, what the user sees after the last key.
    Line last() const {
        const QList<Line> all = lines();
        return all.isEmpty() ? Line() : all.back();
    }

    const af::test::XvfbProcess& display() const { return display_ ? *display_ : *xvfb_; }

    void xdo(const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(display().environment());
        p.start(QStringLiteral("xdotool"), args);
        ASSERT_TRUE(p.waitForFinished(10000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    void key(const QString& k) {
        xdo({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40"), k});
    }
    void type(const QString& text) {
        xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
    }
    // Presses `k` until the trace's last line satisfies `reached` (bounded).
    bool pressUntil(const QString& k, const std::function<bool(const Line&)>& reached,
                    int max = 40) {
        for (int i = 0; i < max; ++i) {
            if (reached(last())) return true;
            key(k);
            QThread::msleep(120);
        }
        return reached(last());
    }
    QImage screenshot(const QString& name) {
        const QString file = kBuild + QStringLiteral("/e2e/") + name;
        QDir().mkpath(kBuild + QStringLiteral("/e2e"));
        QProcess p;
        p.setProcessEnvironment(display().environment());
        p.start(QStringLiteral("import"),
                {QStringLiteral("-window"), QStringLiteral("root"), file});
        EXPECT_TRUE(p.waitForFinished(20000));
        return QImage(file);
    }

    // A modal window lay inside the main window (or the screen before there is one), had
    // the focus where expected and no caption wider than its widget.
    void expectWellPlaced(const Line& show, const QString& focus) {
        const QString name = show.value(1);
        const QRect dialog = rectAt(show, 2);
        const QRect screen(0, 0, 1280, 1024);
        const QRect main = show.value(6) == u"-" ? screen : rectAt(show, 6);
        EXPECT_TRUE(main.contains(dialog))
            << name.toStdString() << " at " << show.join(u' ').toStdString();
        const QPoint offset = dialog.center() - main.center();
        EXPECT_LE(std::abs(offset.x()), 2) << name.toStdString();
        EXPECT_LE(std::abs(offset.y()), 2) << name.toStdString();
        EXPECT_EQ(show.value(10), focus) << name.toStdString();
        // Shown where it stays: never drawn first elsewhere and moved after.
        for (const Line& l : lines())
            EXPECT_FALSE(l.value(0) == u"moved" && l.value(1) == name)
                << l.join(u' ').toStdString();
        for (const Line& l : lines())
            EXPECT_FALSE(l.value(0) == u"clipped" && l.value(1) == name)
                << l.join(u' ').toStdString();
    }

    af::test::DemoOperator buyer_;
    QString trace_;
    QProcess host_;
    const af::test::XvfbProcess* display_ = nullptr;  // another X server than the suite's
};

TEST_F(KeyboardRunE2E, LogInFilterRejectEditAndConfirmByKeysAlone) {
    // The list's first AF is another buyer's: a manager (right "GEAF") may edit it, a buyer
    // is refused when the edit starts.
    buyer_ = af::test::demoOperatorWithRights(*server_, QStringLiteral("APAF,GEAF"));
    ASSERT_FALSE(buyer_.operador.isEmpty());
    const QString af = QStringLiteral("0000100002");
    startHost();
    int at = 0;

    // Log-in: operator and branch remembered from the command line, the password typed.
    auto login = waitFor(kind(QStringLiteral("show"), QStringLiteral("loginDialog")), &at);
    ASSERT_TRUE(login) << "no log-in dialog";
    expectWellPlaced(*login, QStringLiteral("edtSenha"));
    type(server_->demoPassword(buyer_.operador));
    key(QStringLiteral("Return"));

    // The filter opens by itself over the approval screen: Filial Destino "Todas", confirm.
    auto filter = waitFor(kind(QStringLiteral("show"), QStringLiteral("CMP07601")), &at);
    ASSERT_TRUE(filter) << "no filter dialog";
    expectWellPlaced(*filter, QStringLiteral("rbtTodosFornec"));
    ASSERT_TRUE(pressUntil(QStringLiteral("Tab"), [](const Line& l) {
        return l.value(0) == u"focus" && l.value(2) == u"rbtTFiliDest";
    }));
    key(QStringLiteral("space"));
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitFor(kind(QStringLiteral("close"), QStringLiteral("CMP07601")), &at));

    // Page "Produtos" by Ctrl+PgDn: the item grid has the keyboard.
    key(QStringLiteral("ctrl+Next"));
    ASSERT_TRUE(waitFor(
        [](const Line& l) { return l.value(0) == u"focus" && l.value(2) == u"dbgItemAF"; }, &at));

    // Reject the first item that carries a change: walk down until the justification
    // dialog opens on Space in the "Reprovado" column.
    std::optional<Line> just;
    std::optional<Line> rejectedRow;
    for (int row = 0; row < 10 && !just; ++row) {
        if (row > 0) key(QStringLiteral("Down"));
        ASSERT_TRUE(pressUntil(QStringLiteral("Right"),
                               cell(QStringLiteral("dbgItemAF"), QStringLiteral("IDMARCADO3"))));
        rejectedRow = last();
        key(QStringLiteral("space"));
        int probe = at;
        just = waitFor(kind(QStringLiteral("show"), QStringLiteral("CMP03109")), &probe, 1500);
        if (just) at = probe;
    }
    ASSERT_TRUE(just) << "no item with a change in the first rows";
    expectWellPlaced(*just, QStringLiteral("memObserv"));
    const QString why = QStringLiteral("Preco acima do combinado");
    type(why);
    key(QStringLiteral("Return"));
    auto closed = waitFor(kind(QStringLiteral("close"), QStringLiteral("CMP03109")), &at);
    ASSERT_TRUE(closed);
    // The typing went into the memo and nowhere else.
    EXPECT_EQ(closed->value(2), QStringLiteral("memObserv"));
    EXPECT_EQ(closed->value(3), QStringLiteral("memObserv=") + why);

    // Leave the row: its tint shows the rejection (not the selection's colour).
    key(QStringLiteral("Down"));
    ASSERT_TRUE(waitFor(cell(QStringLiteral("dbgItemAF"), QStringLiteral("IDMARCADO3"),
                             rejectedRow->value(2).toInt() + 1),
                        &at));
    QThread::msleep(300);
    const QImage shot = screenshot(QStringLiteral("keyboard-rejected.png"));
    ASSERT_FALSE(shot.isNull());
    const QRect row = rectAt(*rejectedRow, 8);
    int reddish = 0, samples = 0;
    for (int x = row.left() + 4; x < row.right() - 4; x += 9) {
        const QColor c = shot.pixelColor(x, row.center().y() - 3);
        // Text and grid lines are dark; the background between them carries the tint.
        if (c.lightness() < 100) continue;
        ++samples;
        if (c.red() > c.green() + 40 && c.red() > c.blue() + 40) ++reddish;
    }
    ASSERT_GT(samples, 20);
    EXPECT_GT(reddish, samples * 8 / 10)
        << reddish << " of " << samples << " samples reddish in row "
        << rejectedRow->join(u' ').toStdString();

    // Edit a date on the row now current: back to "Entrega", type it, leave the row.
    ASSERT_TRUE(pressUntil(QStringLiteral("Left"),
                           cell(QStringLiteral("dbgItemAF"), QStringLiteral("DTNOVAENTRAF"))));
    const int edited = last().value(2).toInt();
    type(QStringLiteral("05012027"));
    key(QStringLiteral("Down"));
    ASSERT_TRUE(
        waitFor(cell(QStringLiteral("dbgItemAF"), QStringLiteral("DTNOVAENTRAF"), edited + 1), &at))
        << "the edited row was not left";

    // Closing the screen with that work pending asks first; Escape keeps the screen.
    key(QStringLiteral("ctrl+F4"));
    auto question = waitFor(kind(QStringLiteral("show"), QStringLiteral("msgBox")), &at);
    ASSERT_TRUE(question) << "closing with pending marks and edits asked nothing";
    expectWellPlaced(*question, question->value(10));
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(waitFor(kind(QStringLiteral("close"), QStringLiteral("msgBox")), &at));

    // Quitting asks too; Escape keeps the program running.
    key(QStringLiteral("ctrl+q"));
    ASSERT_TRUE(waitFor(kind(QStringLiteral("show"), QStringLiteral("msgBox")), &at))
        << "quitting asked nothing; trace ends:\n"
        << tail();
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(waitFor(kind(QStringLiteral("close"), QStringLiteral("msgBox")), &at));
    QThread::msleep(500);
    EXPECT_EQ(host_.state(), QProcess::Running) << "Escape on the quit question ended the program";

    // Confirm by its shortcut: each question comes up centred over the screen; Enter takes
    // its default (go on), Escape declines the mail to the AF's operator (no relay here).
    key(QStringLiteral("ctrl+s"));
    QStringList asked;
    for (int i = 0; i < 8; ++i) {
        int probe = at;
        auto q = waitFor(kind(QStringLiteral("show"), QStringLiteral("msgBox")), &probe, 5000);
        if (!q) break;
        at = probe;
        const auto text = waitFor(kind(QStringLiteral("text"), QStringLiteral("msgBox")), &probe);
        ASSERT_TRUE(text);
        asked << text->value(2);
        expectWellPlaced(*q, q->value(10));
        key(text->value(2).startsWith(QStringLiteral("Deseja enviar e-mail"))
                ? QStringLiteral("Escape")
                : QStringLiteral("Return"));
        ASSERT_TRUE(waitFor(kind(QStringLiteral("close"), QStringLiteral("msgBox")), &at));
    }
    ASSERT_TRUE(waitFor(
        [](const Line& l) { return l.value(0) == u"action" && l.value(1) == u"mnuConfirmar"; },
        &at))
        << "Ctrl+S did not reach the confirm command; asked:\n"
        << asked.join(u'\n').toStdString() << "\ntrace ends:\n"
        << tail();
    EXPECT_FALSE(asked.isEmpty()) << "Ctrl+S asked nothing";
    for (const QString& q : asked)
        EXPECT_FALSE(q.contains(QStringLiteral("não pode")) || q.contains(QStringLiteral("Erro")))
            << q.toStdString();

    // Saved: the typed date is the AF's on the server (its supplier moves every item's date
    // with it), and nothing is left pending, so closing the screen asks nothing.
    EXPECT_GE(sql({QStringLiteral("SELECT COUNT(*) FROM ITEMAUTF WHERE NRAUTOFORN = '%1' AND "
                                  "DTNOVAENTRAF LIKE '2027-01-05%'")
                       .arg(af)})
                  .toInt(),
              1);
    QThread::msleep(300);
    EXPECT_FALSE(screenshot(QStringLiteral("keyboard-confirmed.png")).isNull());
    key(QStringLiteral("ctrl+F4"));
    int probe = at;
    EXPECT_FALSE(waitFor(kind(QStringLiteral("show"), QStringLiteral("msgBox")), &probe, 1500))
        << "closing after the confirmation still asked";

    // Opened again from the menu by keys: the status bar still names the operator and the
    // module, in the widget tree and on the screen.
    key(QStringLiteral("alt+c"));
    key(QStringLiteral("Return"));
    auto bar = waitFor(kind(QStringLiteral("statusbar"), QStringLiteral("CMP07600")), &at);
    ASSERT_TRUE(bar) << "the menu did not open the screen again; trace ends:\n" << tail();
    EXPECT_EQ(bar->value(2), QStringLiteral("1"));
    EXPECT_TRUE(bar->value(3).contains(QStringLiteral("Operador: ") + buyer_.operador))
        << bar->join(u' ').toStdString();
    EXPECT_TRUE(bar->value(3).contains(QStringLiteral("Módulo: Compras - Aprovação de AF")))
        << bar->join(u' ').toStdString();
    // Its filter comes up as before, with the operator's last choice in the focus.
    auto again = waitFor(kind(QStringLiteral("show"), QStringLiteral("CMP07601")), &at);
    ASSERT_TRUE(again) << tail();
    expectWellPlaced(*again, QStringLiteral("rbtTFiliDest"));
    QThread::msleep(400);
    const QImage reopened = screenshot(QStringLiteral("keyboard-reopened.png"));
    ASSERT_FALSE(reopened.isNull());
    // The bar's last rows of the main window (1200 x 860 at the top left): dark text pixels
    // over a good part of its width.
    int dark = 0;
    for (int y = 835; y < 858; ++y)
        for (int x = 0; x < 1200; ++x)
            if (reopened.pixelColor(x, y).lightness() < 90) ++dark;
    EXPECT_GT(dark, 400) << "the status bar looks empty after the screen was opened again";
}

// An operator without the approval right who presses Space on a mark cell is told so in
// the status bar (no dialog, nothing marked).
TEST_F(KeyboardRunE2E, SpaceWithoutTheRightSaysSoInTheStatusBar) {
    buyer_ = af::test::demoOperatorWithRights(*server_, QStringLiteral("-"));
    ASSERT_FALSE(buyer_.operador.isEmpty()) << "no demo operator without rights";
    startHost();
    int at = 0;
    ASSERT_TRUE(waitFor(kind(QStringLiteral("show"), QStringLiteral("loginDialog")), &at));
    type(server_->demoPassword(buyer_.operador));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitFor(kind(QStringLiteral("show"), QStringLiteral("CMP07601")), &at));
    ASSERT_TRUE(pressUntil(QStringLiteral("Tab"), [](const Line& l) {
        return l.value(0) == u"focus" && l.value(2) == u"rbtTFiliDest";
    }));
    key(QStringLiteral("space"));
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitFor(kind(QStringLiteral("close"), QStringLiteral("CMP07601")), &at));
    key(QStringLiteral("ctrl+Tab"));  // the other page key
    ASSERT_TRUE(waitFor(
        [](const Line& l) { return l.value(0) == u"focus" && l.value(2) == u"dbgItemAF"; }, &at));
    ASSERT_TRUE(pressUntil(QStringLiteral("Right"),
                           cell(QStringLiteral("dbgItemAF"), QStringLiteral("IDMARCADO3"))));
    const int before = int(lines().size());
    key(QStringLiteral("space"));
    auto note = waitFor([](const Line& l) { return l.value(0) == u"status"; }, &at);
    ASSERT_TRUE(note) << "Space said nothing";
    EXPECT_EQ(note->value(1), QStringLiteral("Sem direito de aprovação (APAF)."));
    QThread::msleep(300);
    const QList<Line> after = lines().mid(before);
    at = int(lines().size());
    for (const Line& l : after)
        EXPECT_NE(l.value(0), QStringLiteral("show"))
            << "a window opened: " << l.join(u' ').toStdString();

    // The keyboard's context-menu key offers the screen's commands on the grid.
    key(QStringLiteral("Menu"));
    EXPECT_TRUE(waitFor(
        [](const Line& l) { return l.value(0) == u"menu" && l.value(1) == u"dbgItemAF"; }, &at))
        << "no context menu on the item grid";
    key(QStringLiteral("Escape"));
    // F1: the keys of the host and of the screen's commands.
    key(QStringLiteral("F1"));
    auto help = waitFor(kind(QStringLiteral("show"), QStringLiteral("msgBox")), &at);
    ASSERT_TRUE(help) << "F1 opened nothing";
    expectWellPlaced(*help, help->value(10));
    key(QStringLiteral("Escape"));
    EXPECT_TRUE(waitFor(kind(QStringLiteral("close"), QStringLiteral("msgBox")), &at));
}

// Log-in by keys: a server that does not answer is named and its field marked, the
// password typed stays; the corrected port logs in; the next start offers server, port,
// operator and branch (never the password) and puts the cursor in the password.
TEST_F(KeyboardRunE2E, TheLogInNamesTheFailedFieldAndRemembersTheRest) {
    // The settings file names a port where nothing listens; the operator corrects it.
    const QString ini =
        writeFile(QStringLiteral("wrong-port.ini"),
                  QByteArrayLiteral("[server]\nhost=127.0.0.1\nport=9\n[module]\nModuloAtiv=4\n"));
    const QString memory = dir_.filePath(QStringLiteral("config/af-approval/ultimo-login.ini"));
    QProcessEnvironment env = xvfb_->environment();
    env.remove(QStringLiteral("AF_E2E_PASSWORD"));
    env.insert(QStringLiteral("HOME"), dir_.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
    host_.setProcessEnvironment(env);
    host_.start(kBuild + QStringLiteral("/bin/af-host"),
                {QStringLiteral("--settings"), ini, QStringLiteral("--trace-dir"), trace_});
    ASSERT_TRUE(host_.waitForStarted(10000));
    int at = 0;
    auto login = waitFor(kind(QStringLiteral("show"), QStringLiteral("loginDialog")), &at);
    ASSERT_TRUE(login);
    expectWellPlaced(*login, QStringLiteral("edtOperador"));  // nothing remembered yet
    const QString password = server_->demoPassword(buyer_.operador);
    type(buyer_.operador);
    key(QStringLiteral("Tab"));
    type(password);
    key(QStringLiteral("Tab"));
    type(buyer_.filial);
    key(QStringLiteral("Return"));
    // Refused for the server: the cursor goes to the server field.
    ASSERT_TRUE(waitFor(
        [](const Line& l) { return l.value(0) == u"focus" && l.value(2) == u"edtServidor"; }, &at))
        << "the unreachable server's field did not get the cursor";
    key(QStringLiteral("Tab"));  // to the port, its text selected
    key(QStringLiteral("ctrl+a"));
    type(QString::number(server_->port()));
    key(QStringLiteral("Return"));
    // The password was kept: the corrected port alone logs in.
    auto closed = waitFor(kind(QStringLiteral("close"), QStringLiteral("loginDialog")), &at);
    ASSERT_TRUE(closed) << "log-in did not succeed with the kept password";
    // Remembered once the log-in succeeded.
    for (int i = 0; i < 100 && !QFile::exists(memory); ++i) QThread::msleep(50);

    QFile f(memory);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << memory.toStdString();
    const QString remembered = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(remembered.contains(QStringLiteral("porta=%1").arg(server_->port())))
        << remembered.toStdString();
    EXPECT_TRUE(remembered.contains(QStringLiteral("operador=") + buyer_.operador))
        << remembered.toStdString();
    EXPECT_TRUE(remembered.contains(QStringLiteral("filial=") + buyer_.filial))
        << remembered.toStdString();
    EXPECT_FALSE(remembered.contains(password));

    // Quit (Ctrl+Q), start again: the fields come back, the cursor waits in the password.
    key(QStringLiteral("ctrl+q"));
    ASSERT_TRUE(host_.waitForFinished(20000)) << "Ctrl+Q did not quit";
    QFile::remove(QDir(trace_).filePath(QStringLiteral("dialogs.txt")));
    host_.start(
        kBuild + QStringLiteral("/bin/af-host"),
        {QStringLiteral("--trace-dir"), trace_});  // no settings file: the remembered server
    ASSERT_TRUE(host_.waitForStarted(10000));
    at = 0;
    login = waitFor(kind(QStringLiteral("show"), QStringLiteral("loginDialog")), &at);
    ASSERT_TRUE(login);
    expectWellPlaced(*login, QStringLiteral("edtSenha"));
    type(password);
    key(QStringLiteral("Return"));
    closed = waitFor(kind(QStringLiteral("close"), QStringLiteral("loginDialog")), &at);
    EXPECT_TRUE(closed) << "the remembered server, port, operator and branch did not log in";
    // Still running: the log-in was accepted (a cancelled dialog ends the program).
    QThread::msleep(500);
    EXPECT_EQ(host_.state(), QProcess::Running);
    // No settings file at the default place is the normal first start: nothing said of it.
    const QString err = QString::fromLocal8Bit(host_.readAllStandardError());
    EXPECT_FALSE(err.contains(QStringLiteral("configurações"))) << err.toStdString();
}

// High-DPI: at scale factor 1 and 2 (on a screen twice as large, the same room in logical
// pixels) the log-in and the filter dialog open inside the screen with no caption clipped,
// in the DejaVu fonts of the package list; the pictures are saved for a person to look at.
TEST_F(KeyboardRunE2E, ScaleFactorsOneAndTwoClipNoCaption) {
    af::test::XvfbProcess big(2560, 2048);
    ASSERT_TRUE(big.start()) << big.error().toStdString();
    struct Case {
        const char* scale;
        const af::test::XvfbProcess* x;
        QSize pixels;
    };
    const Case cases[] = {{"1", xvfb_, QSize(1280, 1024)}, {"2", &big, QSize(2560, 2048)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("scale ") + c.scale);
        display_ = c.x;
        QFile::remove(QDir(trace_).filePath(QStringLiteral("dialogs.txt")));
        QProcessEnvironment env;
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QLatin1String(c.scale));
        env.insert(QStringLiteral("QT_ENABLE_HIGHDPI_SCALING"), QStringLiteral("1"));
        startHost({}, env);
        int at = 0;
        auto login = waitFor(kind(QStringLiteral("show"), QStringLiteral("loginDialog")), &at);
        ASSERT_TRUE(login);
        expectWellPlaced(*login, QStringLiteral("edtSenha"));
        type(server_->demoPassword(buyer_.operador));
        QThread::msleep(200);
        const QImage typed =
            screenshot(QStringLiteral("hidpi-%1-login.png").arg(QLatin1String(c.scale)));
        EXPECT_EQ(typed.size(), c.pixels);
        key(QStringLiteral("Return"));
        auto filter = waitFor(kind(QStringLiteral("show"), QStringLiteral("CMP07601")), &at);
        ASSERT_TRUE(filter);
        expectWellPlaced(*filter, QStringLiteral("rbtTodosFornec"));
        const QImage shot =
            screenshot(QStringLiteral("hidpi-%1-filter.png").arg(QLatin1String(c.scale)));
        EXPECT_EQ(shot.size(), c.pixels);
        key(QStringLiteral("Escape"));
        ASSERT_TRUE(waitFor(kind(QStringLiteral("close"), QStringLiteral("CMP07601")), &at));
        host_.terminate();
        ASSERT_TRUE(host_.waitForFinished(10000));
    }
    display_ = nullptr;
}

}  // namespace
