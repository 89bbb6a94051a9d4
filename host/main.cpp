// af-host: the desktop host of the AF approval module.
//
//   af-host [--settings FILE] [--server-host H] [--server-port N] [--db FILE]
//           [--module FILE] [--operator OP] [--filial BR] [--password-file FILE]
//           [--open CMP07600] [--report-windows] [--screenshot FILE] [--exit-after-open]
//           [--script FILE] [--page CAPTION]
//
// Unattended log-in (tests, kiosks): --operator, --filial and the password from
// --password-file or the AF_E2E_PASSWORD environment variable. A password is never taken
// from the command line, where other users of the machine could read it.
//
// For tests, with --exit-after-open only: --script answers named modal windows by clicking
// their controls instead of cancelling them (see host/ModalScript.h), --page shows a page
// of the opened screen before the report and the screenshot.

#include "host/AppIcon.h"
#include "host/HostSettings.h"
#include "host/LoginDialog.h"
#include "host/LoginMemory.h"
#include "host/MainWindow.h"
#include "host/ModuleLoader.h"
#include "host/QtFramework.h"
#include "platform/net/NetConnection.h"
#include "platform/packet/ScopeGuard.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLocale>
#include <QMdiArea>
#include <QMessageBox>
#include <QScreen>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <string_view>
#include <utility>

namespace {

// Only the first line counts, and just its line ending is removed: "abc \r\n" gives "abc " with
// the space kept. *error is set only when the file cannot be opened; an empty file gives an empty
// password and no error.
QString readPasswordFile(const QString& file, QString* error) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Não foi possível ler o arquivo de senha %1: %2")
                     .arg(file, f.errorString());
        return {};
    }
    QString line = QString::fromUtf8(f.readLine());
    while (line.endsWith(u'\n') || line.endsWith(u'\r')) line.chop(1);
    return line;
}

void printErr(const QString& s) {
    // The messages hold accented letters, so they are converted to the terminal's local encoding.
    std::fprintf(stderr, "af-host: %s\n", s.toLocal8Bit().constData());
    std::fflush(stderr);
}

// Lets the window system map and paint the main window before it is grabbed.
void settle(QWidget& w) {
    // Each round sleeps 10 ms and may handle events for up to 20 ms, so a window that is never
    // exposed holds the program for roughly 2 to 6 seconds and then goes on.
    for (int i = 0; i < 200 && !(w.windowHandle() && w.windowHandle()->isExposed()); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Paints at once instead of waiting for a scheduled update, so a picture taken next shows the
    // current state.
    w.repaint();
    QCoreApplication::processEvents();
}

// The command line's options, for the program and for its help.
struct Options {
    // The third text names the option's value and makes the option take one; options declared
    // without it, such as --exit-after-open, are plain switches.
    QCommandLineOption settings{QStringLiteral("settings"),
                                QStringLiteral("Arquivo de configurações."),
                                QStringLiteral("FILE")};
    QCommandLineOption host{QStringLiteral("server-host"), QStringLiteral("Servidor de aplicação."),
                            QStringLiteral("HOST")};
    QCommandLineOption port{QStringLiteral("server-port"), QStringLiteral("Porta do servidor."),
                            QStringLiteral("PORT")};
    QCommandLineOption db{QStringLiteral("db"),
                          QStringLiteral("Banco SQLite das consultas diretas (somente leitura)."),
                          QStringLiteral("FILE")};
    QCommandLineOption module{QStringLiteral("module"), QStringLiteral("Arquivo do módulo."),
                              QStringLiteral("FILE")};
    QCommandLineOption operador{QStringLiteral("operator"), QStringLiteral("Operador."),
                                QStringLiteral("OP")};
    QCommandLineOption filial{QStringLiteral("filial"), QStringLiteral("Filial de processamento."),
                              QStringLiteral("BR")};
    QCommandLineOption passwordFile{QStringLiteral("password-file"),
                                    QStringLiteral("Arquivo com a senha (entrada sem diálogo)."),
                                    QStringLiteral("FILE")};
    QCommandLineOption open{QStringLiteral("open"),
                            QStringLiteral("Tela a abrir após a entrada (CMP07600)."),
                            QStringLiteral("CODE")};
    QCommandLineOption report{QStringLiteral("report-windows"),
                              QStringLiteral("Escreve as telas abertas (título e código).")};
    QCommandLineOption shot{QStringLiteral("screenshot"),
                            QStringLiteral("Salva uma imagem da janela principal (PNG)."),
                            QStringLiteral("FILE")};
    QCommandLineOption exit{
        QStringLiteral("exit-after-open"),
        QStringLiteral("Encerra após abrir, relatar e salvar a imagem; sem diálogos de espera.")};
    QCommandLineOption script{
        QStringLiteral("script"),
        QStringLiteral("Para testes, com --exit-after-open: responde as janelas modais do roteiro "
                       "(linhas \"<tela> click <controle>\") em vez de cancelá-las."),
        QStringLiteral("FILE")};
    QCommandLineOption page{
        QStringLiteral("page"),
        QStringLiteral(
            "Para testes, com --exit-after-open: mostra a página com este título na tela aberta."),
        QStringLiteral("CAPTION")};
    QCommandLineOption trace{
        QStringLiteral("trace-dir"),
        QStringLiteral("Para testes: registra cada janela modal (posição, foco, legendas cortadas) "
                       "com uma imagem da tela neste diretório."),
        QStringLiteral("DIR")};

    // An option must be listed here as well as declared above: the parser treats one it was not
    // given as unknown and ends the program.
    void addTo(QCommandLineParser& p) const {
        p.setApplicationDescription(QStringLiteral("Host desktop do módulo de aprovação de AF"));
        p.addHelpOption();
        p.addVersionOption();
        p.addOptions({settings, host, port, db, module, operador, filial, passwordFile, open,
                      report, shot, exit, script, page, trace});
    }
};

// Must run before the parser processes the arguments, since --version prints the name and version
// set here.
void setNames() {
    QCoreApplication::setApplicationName(QStringLiteral("af-host"));
    QCoreApplication::setOrganizationName(QStringLiteral("af-approval"));
    QCoreApplication::setApplicationVersion(QStringLiteral(AF_VERSION));
}

// Help and version need no window system: they are answered before one is opened, so they
// work also without a display.
bool asksHelpOrVersion(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a(argv[i]);
        // What follows "--" is positional, so `af-host -- --help` is not a request for help.
        if (a == "--") break;
        if (a == "-h" || a == "-?" || a == "--help" || a == "--help-all" || a == "-v" ||
            a == "--version")
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (asksHelpOrVersion(argc, argv)) {
        QCoreApplication app(argc, argv);
        setNames();
        QCommandLineParser p;
        const Options o;
        o.addTo(p);
        p.process(app);  // prints the help or the version and ends the program
        return 0;
    }
    // Without TZ, the C library looks at /etc/localtime again (a stat) on every local time
    // conversion, and the grids convert many; naming the same file keeps the zone read at start.
    if (qEnvironmentVariableIsEmpty("TZ")) qputenv("TZ", ":/etc/localtime");
    QApplication app(argc, argv);
    setNames();
    afhost::useIconTheme();
    QApplication::setWindowIcon(afhost::applicationIcon());
    // Numbers and dates follow the workstation's locale; a workstation without one (the
    // "C" locale of a bare session) gets the buyers' own, pt_BR: "1.234,50000", dd/mm/yyyy.
    if (QLocale::system().language() == QLocale::C)
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));

    QCommandLineParser p;
    const Options o;
    o.addTo(p);
    const QCommandLineOption& oSettings = o.settings;
    const QCommandLineOption& oHost = o.host;
    const QCommandLineOption& oPort = o.port;
    const QCommandLineOption& oDb = o.db;
    const QCommandLineOption& oModule = o.module;
    const QCommandLineOption& oOperator = o.operador;
    const QCommandLineOption& oFilial = o.filial;
    const QCommandLineOption& oPasswordFile = o.passwordFile;
    const QCommandLineOption& oOpen = o.open;
    const QCommandLineOption& oReport = o.report;
    const QCommandLineOption& oShot = o.shot;
    const QCommandLineOption& oExit = o.exit;
    const QCommandLineOption& oScript = o.script;
    const QCommandLineOption& oPage = o.page;
    const QCommandLineOption& oTrace = o.trace;
    p.process(app);
    const bool batch = p.isSet(oExit);
    if ((p.isSet(oScript) || p.isSet(oPage)) && !batch) {
        printErr(QStringLiteral(
            "--script e --page são para execuções de teste: exigem --exit-after-open"));
        return 2;
    }
    if (p.isSet(oPage) && !p.isSet(oOpen)) {
        printErr(QStringLiteral("--page exige --open"));
        return 2;
    }
    afhost::ModalScript script;
    if (p.isSet(oScript)) {
        QString error;
        if (!script.load(p.value(oScript), &error)) {
            printErr(error);
            return 2;
        }
    }

    // Settings: file, then the command line on top.
    const QString moduleDir =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../lib"));
    afhost::HostSettings settings(QDir::cleanPath(moduleDir));
    const bool explicitFile = p.isSet(oSettings);
    settings.load(explicitFile ? p.value(oSettings) : afhost::HostSettings::defaultFile());
    if (p.isSet(oHost)) settings.set(QStringLiteral("server/host"), p.value(oHost));
    if (p.isSet(oPort)) {
        bool ok = false;
        const int port = p.value(oPort).toInt(&ok);
        if (ok && port > 0 && port < 65536)
            settings.set(QStringLiteral("server/port"), port);
        else {
            printErr(QStringLiteral("porta inválida: %1").arg(p.value(oPort)));
            return 2;
        }
    }
    if (p.isSet(oDb)) {
        settings.set(QStringLiteral("database/driver"), QStringLiteral("QSQLITE"));
        settings.set(QStringLiteral("database/file"), p.value(oDb));
    }
    if (p.isSet(oModule)) settings.set(QStringLiteral("module/path"), p.value(oModule));
    if (p.isSet(oOpen) && p.value(oOpen) != u"CMP07600") {
        printErr(QStringLiteral("tela desconhecida: %1 (só CMP07600 pode ser aberta)")
                     .arg(p.value(oOpen)));
        return 2;
    }

    afhost::QtFramework fw(settings);
    fw.setUnattended(batch);
    const afhost::ModalScript screenScript = script;
    fw.setModalScript(std::move(script));
    if (p.isSet(oTrace)) {
        QDir().mkpath(p.value(oTrace));
        fw.setTraceDir(p.value(oTrace));
    }
    af::Framework::install(&fw);
    const auto uninstall = af::onExit([] { af::Framework::install(nullptr); });

    // A missing default file is the normal first start: the defaults, and nothing to say.
    const bool firstStart = !explicitFile && !QFile::exists(settings.file());
    for (const QString& problem : settings.problems()) {
        if (firstStart) continue;
        printErr(problem);
        if (!batch) fw.showMessage(af::MsgKind::Warning, problem);
    }

    // Log-in: unattended when operator, branch and password are given; otherwise (or after a
    // failed unattended try) the dialog, which lets the operator retry.
    afhost::LoginAttempt preset;
    preset.host = settings.serverHost();
    preset.port = settings.serverPort();
    preset.operador =
        p.isSet(oOperator) ? p.value(oOperator) : settings.text(QStringLiteral("login/operador"));
    preset.filial =
        p.isSet(oFilial) ? p.value(oFilial) : settings.text(QStringLiteral("login/filial"));
    // The last log-in fills what neither the command line nor a named settings file chose.
    const QString memoryFile = settings.text(QStringLiteral("login/memoryFile")).isEmpty()
                                   ? afhost::LoginMemory::defaultFile()
                                   : settings.text(QStringLiteral("login/memoryFile"));
    const afhost::LoginMemory memory(memoryFile);
    memory.apply(preset,
                 {explicitFile || p.isSet(oHost) || p.isSet(oPort),
                  p.isSet(oOperator) || !settings.text(QStringLiteral("login/operador")).isEmpty(),
                  p.isSet(oFilial) || !settings.text(QStringLiteral("login/filial")).isEmpty()});
    const int timeoutMs = settings.integer(QStringLiteral("server/timeoutMs"));
    QString password;
    QString firstMessage;
    if (p.isSet(oPasswordFile))
        password = readPasswordFile(p.value(oPasswordFile), &firstMessage);
    else
        password = qEnvironmentVariable("AF_E2E_PASSWORD");

    af::LoginData login;
    bool loggedIn = false;
    if (!password.isEmpty() && !preset.operador.isEmpty() && !preset.filial.isEmpty()) {
        preset.senha = password;
        loggedIn = afhost::loginOnServer(preset, login, &firstMessage, timeoutMs);
        preset.senha.fill(QChar(u'\0'));
        preset.senha.clear();
    }
    password.fill(QChar(u'\0'));
    password.clear();
    if (!loggedIn) {
        if (batch) {
            printErr(
                firstMessage.isEmpty()
                    ? QStringLiteral("entrada sem diálogo requer --operator, --filial e a senha")
                    : firstMessage);
            return 3;
        }
        afhost::LoginDialog dlg(
            [timeoutMs](const afhost::LoginAttempt& a, af::LoginData& out, QString* msg,
                        afhost::LoginField* field) {
                return afhost::loginOnServer(a, out, msg, timeoutMs, field);
            },
            preset);
        dlg.setMessage(firstMessage);
        fw.prepareModal(dlg);
        QTimer::singleShot(0, &dlg, [&] { fw.modalShown(dlg); });
        const int answer = dlg.exec();
        fw.modalClosed(dlg);
        if (answer != QDialog::Accepted) return 0;
        login = dlg.loginData();
        afhost::LoginAttempt chosen = dlg.fields();
        chosen.host = login.webUrl;
        chosen.port = login.webPort;
        if (!memory.save(chosen))
            printErr(
                QStringLiteral("não foi possível guardar a última entrada em %1").arg(memoryFile));
    }
    login.moduFili = settings.flag(QStringLiteral("module/ModuFili"));
    login.moduloAtiv = settings.integer(QStringLiteral("module/ModuloAtiv"));
    fw.settings().set(QStringLiteral("server/host"), login.webUrl);
    fw.settings().set(QStringLiteral("server/port"), login.webPort);
    fw.setLogin(login);

    afhost::ModuleLoader module;
    int rc = 0;
    {
        afhost::MainWindow win(fw, module);
        win.show();
        // The keyboard goes to the main window once the log-in dialog is gone.
        win.raise();
        win.activateWindow();
        const bool moduleOk = win.loadModule();
        if (!moduleOk) printErr(module.error());

        if (p.isSet(oOpen)) {
            settle(win);
            const bool opened = moduleOk && win.openApproval();
            if (!opened) rc = 4;
            settle(win);
            QString pageError;
            if (opened && p.isSet(oPage) && !win.showPage(p.value(oPage), &pageError)) {
                printErr(pageError);
                rc = 6;
            }
            if (opened && rc == 0) {
                settle(win);
                QString stepError;
                if (!win.runScreenScript(screenScript, &stepError)) {
                    printErr(stepError);
                    rc = 6;
                }
            }
            if (fw.scriptFailures() > 0) rc = rc ? rc : 6;
            settle(win);
            if (p.isSet(oReport)) {
                QTextStream out(stdout);
                for (const QString& line : module.packageInfoLines())
                    out << "module\t" << line << '\n';
                for (const QString& line : win.openScreens()) out << "window\t" << line << '\n';
                for (const QString& line : win.gridRows()) out << "grid\t" << line << '\n';
                for (const QString& line : win.screenFrames()) out << "frame\t" << line << '\n';
                out.flush();
            }
            if (p.isSet(oShot)) {
                QScreen* screen = win.screen();
                const QPixmap shot = screen ? screen->grabWindow(win.winId()) : win.grab();
                if (shot.isNull() || !shot.save(p.value(oShot), "PNG")) {
                    printErr(
                        QStringLiteral("não foi possível salvar a imagem %1").arg(p.value(oShot)));
                    rc = rc ? rc : 5;
                }
            }
        }
        if (!batch) {
            const int r = app.exec();
            rc = rc ? rc : r;
        }
        win.closeAllScreens();
    }
    // The module's windows are gone; now it may be finalized and unloaded.
    module.unload();
    // The session ends with the program: its token is revoked on the server.
    if (!login.token.isEmpty()) {
        QString why;
        if (!af::logoutFromServer(login.webUrl, login.webPort, login.token, &why))
            printErr(QStringLiteral("saída do servidor não registrada: ") + why);
        login.token.fill(QChar(u'\0'));
    }
    return batch ? rc : 0;
}
