// Proxies: the one rule (Config.ini's Proxy= first, then the environment's variables for web
// requests, never the environment for FTP), the clients sending through a real logging proxy
// on 127.0.0.1 (CONNECT for HTTPS and tunnelled FTP, absolute-form GET for HTTP, SOCKS5), and
// the real program taking the same road.
#include "platform/FtpSession.h"
#include "platform/HttpClient.h"
#include "platform/HttpFileSession.h"
#include "platform/ProxyRule.h"
#include "support/ModalAnswerer.h"
#include "support/NginxServer.h"
#include "support/RunTest.h"
#include "support/TestServers.h"
#include "support/UpdateSite.h"
#include "support/UpdaterProcess.h"
#include "support/VirtualDisplay.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace platform;

namespace {

const char *const ProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy",
                                      "NO_PROXY",   "ftp_proxy",  "FTP_PROXY",   "all_proxy",   "ALL_PROXY"};

// The proxy variables exactly as given for as long as it lives, every other one unset; the
// process's own values come back afterwards.
class ProxyEnvironment {
public:
    explicit ProxyEnvironment(const QMap<QString, QString> &values = {}) {
        for (const char *name : ProxyVariables) {
            if (qEnvironmentVariableIsSet(name))
                m_saved.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
            qunsetenv(name);
        }
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            qputenv(it.key().toLatin1().constData(), it.value().toUtf8());
    }
    ~ProxyEnvironment() {
        for (const char *name : ProxyVariables)
            qunsetenv(name);
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it)
            qputenv(it.key().toLatin1().constData(), it.value().toUtf8());
    }

private:
    QMap<QString, QString> m_saved;
};

QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// --- the rule ------------------------------------------------------------------------------

struct RuleCase {
    const char *name;
    QString configured;
    QMap<QString, QString> environment;
    QString target;
    QString expected; // ProxyChoice::describe()
};

void PrintTo(const RuleCase &c, std::ostream *os) {
    *os << c.name;
}

class Rule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(Rule, ChoosesTheProxy) {
    const RuleCase &c = GetParam();
    ProxyEnvironment environment(c.environment);
    EXPECT_EQ(chooseProxy(c.configured, QUrl(c.target)).describe(), c.expected);
}

const QString Web = QStringLiteral("http://updates.example.com/UpdateInfo.txt");
const QString SecureWeb = QStringLiteral("https://cdn.example.com/r/tool.dll");
const QString Ftp = QStringLiteral("ftp://ftp.example.com:21/");

INSTANTIATE_TEST_SUITE_P(
    Proxy, Rule,
    ::testing::Values(
        RuleCase{"NothingSet", {}, {}, Web, "direct"},
        RuleCase{"HttpProxyForHttp",
                 {},
                 {{"http_proxy", "http://10.0.0.1:3128"}},
                 Web,
                 "through http://10.0.0.1:3128 (http_proxy)"},
        RuleCase{"UpperCaseHttpProxy",
                 {},
                 {{"HTTP_PROXY", "http://10.0.0.1:3128"}},
                 Web,
                 "through http://10.0.0.1:3128 (HTTP_PROXY)"},
        RuleCase{"LowerCaseFirst",
                 {},
                 {{"https_proxy", "http://lower:1"}, {"HTTPS_PROXY", "http://upper:2"}},
                 SecureWeb,
                 "through http://lower:1 (https_proxy)"},
        RuleCase{"HttpsTakesOnlyItsOwn", {}, {{"http_proxy", "http://10.0.0.1:3128"}}, SecureWeb, "direct"},
        RuleCase{"NoSchemeIsHttp",
                 {},
                 {{"https_proxy", "10.0.0.1:8080"}},
                 SecureWeb,
                 "through http://10.0.0.1:8080 (https_proxy)"},
        RuleCase{"NoProxyNamesTheHost",
                 {},
                 {{"http_proxy", "http://p:1"}, {"no_proxy", "localhost, updates.example.com"}},
                 Web,
                 "direct"},
        RuleCase{"NoProxyDomainCoversNamesBelow",
                 {},
                 {{"https_proxy", "http://p:1"}, {"NO_PROXY", ".example.com"}},
                 SecureWeb,
                 "direct"},
        RuleCase{"NoProxyWithoutDotToo",
                 {},
                 {{"https_proxy", "http://p:1"}, {"no_proxy", "example.com"}},
                 SecureWeb,
                 "direct"},
        RuleCase{"NoProxyOnlyWholeNames",
                 {},
                 {{"https_proxy", "http://p:1"}, {"no_proxy", "ample.com,n.example.com"}},
                 SecureWeb,
                 "through http://p:1 (https_proxy)"},
        RuleCase{"NoProxyStar", {}, {{"http_proxy", "http://p:1"}, {"no_proxy", "*"}}, Web, "direct"},
        RuleCase{"NoProxyAddressWithPort",
                 {},
                 {{"http_proxy", "http://p:1"}, {"no_proxy", "127.0.0.1:8080"}},
                 "http://127.0.0.1:9/x",
                 "direct"},
        RuleCase{"NoProxyAddressIsNoDomain",
                 {},
                 {{"http_proxy", "http://p:1"}, {"no_proxy", "0.0.1"}},
                 "http://127.0.0.1:9/x",
                 "through http://p:1 (http_proxy)"},
        RuleCase{"FtpNeverTakesTheEnvironment",
                 {},
                 {{"http_proxy", "http://p:1"},
                  {"ftp_proxy", "http://p:1"},
                  {"FTP_PROXY", "http://p:1"},
                  {"all_proxy", "http://p:1"},
                  {"ALL_PROXY", "http://p:1"}},
                 Ftp,
                 "direct"},
        RuleCase{"AllProxyIsNotRead", {}, {{"all_proxy", "http://p:1"}}, Web, "direct"},
        RuleCase{"ConfiguredWinsOverTheEnvironment",
                 "http://office.example.com:3128",
                 {{"http_proxy", "http://p:1"}, {"no_proxy", "updates.example.com"}},
                 Web,
                 "through http://office.example.com:3128 (Config.ini [Update] Proxy)"},
        RuleCase{"ConfiguredCarriesFtp",
                 "socks5://127.0.0.1:1080",
                 {},
                 Ftp,
                 "through socks5://127.0.0.1:1080 (Config.ini [Update] Proxy)"},
        RuleCase{"ConfiguredShowsTheUserButNeverThePassword",
                 "http://office:pa%40ss@10.0.0.1:3128",
                 {},
                 Web,
                 "through http://office@10.0.0.1:3128 (Config.ini [Update] Proxy)"},
        RuleCase{"ConfiguredOfAnotherKind",
                 "ftp://office:secret@10.0.0.1",
                 {},
                 Web,
                 "Config.ini [Update] Proxy= is not a proxy address; write it as http://host:port or "
                 "socks5://host:port, with user:password@ before the host when the proxy asks for them"},
        RuleCase{"EnvironmentNotAnAddress",
                 {},
                 {{"http_proxy", "http://:secret@/"}},
                 Web,
                 "The environment variable http_proxy is not a proxy address; write it as http://host:port "
                 "or socks5://host:port, with user:password@ before the host when the proxy asks for "
                 "them, or unset it"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Proxy, AddressKeepsTheCredentialsApart) {
    const std::optional<ProxyAddress> a =
        parseProxyAddress(QStringLiteral("socks5://us%3Aer:p%40ss:w@[::1]:1080"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->address, QByteArray("socks5://[::1]:1080"));
    EXPECT_EQ(a->user, QString("us:er"));
    EXPECT_EQ(a->password, QString("p@ss:w"));
    EXPECT_FALSE(a->shown().contains("p@ss"));
    for (const char *bad : {"", "http://", "http://host/path", "gopher://host:70", "http://host:99999"})
        EXPECT_FALSE(parseProxyAddress(QString::fromLatin1(bad))) << bad;
}

// --- the clients through a real proxy -------------------------------------------------------

TEST(Proxy, HttpGoesToTheEnvironmentsProxyInAbsoluteForm) {
    HttpTestServer server;
    server.writeFile("UpdateInfo.txt", "Version=1.0\r\n");
    LoggingProxy proxy;
    ProxyEnvironment environment({{"http_proxy", proxy.url()}});

    HttpClient client;
    EXPECT_EQ(client.get(server.url("/UpdateInfo.txt")), std::optional<QByteArray>("Version=1.0\r\n"))
        << client.lastError().toStdString();
    EXPECT_EQ(proxy.targets("GET"), QStringList{server.url("/UpdateInfo.txt")});
    EXPECT_EQ(server.requests().size(), 1);
}

TEST(Proxy, HttpsGoesThroughATunnelOfTheEnvironmentsProxy) {
    NginxServer nginx({.tls = true});
    nginx.writeFile("UpdateInfo.txt", "Version=2.0\r\n");
    nginx.writeFile("release/tool.dll", QByteArray(300000, 't'));
    LoggingProxy proxy;
    // The upper-case form, and an http_proxy that must not be taken for https.
    LoggingProxy wrong;
    ProxyEnvironment environment({{"HTTPS_PROXY", proxy.url()}, {"http_proxy", wrong.url()}});
    const QString hostPort = QStringLiteral("127.0.0.1:%1").arg(nginx.port());

    HttpClient client;
    client.Network.certificateFile = nginx.certificateFile();
    EXPECT_EQ(client.get(nginx.url("/UpdateInfo.txt")), std::optional<QByteArray>("Version=2.0\r\n"))
        << client.lastError().toStdString();

    QTemporaryDir local;
    HttpFileSession files;
    files.Network.certificateFile = nginx.certificateFile();
    files.get(nginx.url("/release/tool.dll"), local.filePath("tool.dll"), 1 << 20);
    EXPECT_EQ(readAll(local.filePath("tool.dll")), QByteArray(300000, 't'));

    EXPECT_EQ(proxy.targets("CONNECT"), (QStringList{hostPort, hostPort}));
    EXPECT_TRUE(wrong.requests().isEmpty());
}

TEST(Proxy, NoProxyGoesStraightToTheServer) {
    HttpTestServer server;
    server.writeFile("UpdateInfo.txt", "Version=1.0\r\n");
    LoggingProxy proxy;
    ProxyEnvironment environment({{"http_proxy", proxy.url()}, {"NO_PROXY", "example.com, 127.0.0.1"}});

    HttpClient client;
    EXPECT_TRUE(client.get(server.url("/UpdateInfo.txt"))) << client.lastError().toStdString();
    EXPECT_TRUE(proxy.requests().isEmpty());
    EXPECT_EQ(server.requests().size(), 1);
}

// A session fetching one file, in the given mode and through the given configured proxy.
void fetchOverFtp(const FtpTestServer &server, const QString &configured, bool passive, const QString &dest) {
    FtpSession session;
    session.Host = server.host();
    session.Port = server.port();
    session.Username = server.user();
    session.Password = server.password();
    session.Passive = passive;
    session.Network.proxy = configured;
    session.connect();
    session.changeDir("release");
    session.get("tool.dll", dest, 1 << 20);
    session.disconnect();
}

TEST(Proxy, FtpNeverTakesAProxyFromTheEnvironment) {
    FtpTestServer server;
    server.writeFile("release/tool.dll", "tool over ftp");
    LoggingProxy proxy;
    ProxyEnvironment environment({{"http_proxy", proxy.url()},
                                  {"https_proxy", proxy.url()},
                                  {"ftp_proxy", proxy.url()},
                                  {"FTP_PROXY", proxy.url()},
                                  {"all_proxy", proxy.url()},
                                  {"ALL_PROXY", proxy.url()}});
    QTemporaryDir local;
    fetchOverFtp(server, {}, true, local.filePath("tool.dll"));
    EXPECT_EQ(readAll(local.filePath("tool.dll")), QByteArray("tool over ftp"));
    EXPECT_TRUE(proxy.requests().isEmpty());
}

// Config.ini's proxy carries every request, FTP too (tunnelled, passive even when the manifest
// asks for active), with its credentials; the environment's proxy sees nothing.
struct ConfiguredCase {
    const char *name;
    QString scheme;
    QString tunnelKind; // how the proxy logs a tunnel
};

void PrintTo(const ConfiguredCase &c, std::ostream *os) {
    *os << c.name;
}

class ConfiguredProxy : public ::testing::TestWithParam<ConfiguredCase> {};

TEST_P(ConfiguredProxy, WinsOverTheEnvironmentForEveryRequest) {
    const ConfiguredCase &c = GetParam();
    HttpTestServer web;
    web.writeFile("UpdateInfo.txt", "Version=3.0\r\n");
    web.writeFile("release/notes.txt", "notes");
    FtpTestServer ftp;
    ftp.writeFile("release/tool.dll", "tool through the office proxy");
    LoggingProxy office(QStringLiteral("office:pr0xy-secret"));
    LoggingProxy fromEnvironment;
    ProxyEnvironment environment({{"http_proxy", fromEnvironment.url()},
                                  {"no_proxy", "127.0.0.1"},
                                  {"ftp_proxy", fromEnvironment.url()}});
    const QString configured = office.url(c.scheme, "office:pr0xy-secret");

    HttpClient client;
    client.Network.proxy = configured;
    EXPECT_EQ(client.get(web.url("/UpdateInfo.txt")), std::optional<QByteArray>("Version=3.0\r\n"))
        << client.lastError().toStdString();
    QTemporaryDir local;
    HttpFileSession files;
    files.Network.proxy = configured;
    files.get(web.url("/release/notes.txt"), local.filePath("notes.txt"), 100);
    EXPECT_EQ(readAll(local.filePath("notes.txt")), QByteArray("notes"));
    fetchOverFtp(ftp, configured, false, local.filePath("tool.dll"));
    EXPECT_EQ(readAll(local.filePath("tool.dll")), QByteArray("tool through the office proxy"));

    EXPECT_TRUE(fromEnvironment.requests().isEmpty());
    const QList<LoggingProxy::Request> carried = office.requests();
    QStringList kinds;
    for (const LoggingProxy::Request &r : carried) {
        if (r.kind != "refused") { // the first ask of an HTTP request, before the credentials
            kinds << r.kind;
            EXPECT_EQ(r.user, QString("office")) << r.target.toStdString();
        }
    }
    const QString ftpControl = QStringLiteral("127.0.0.1:%1").arg(ftp.port());
    EXPECT_EQ(office.targets(c.tunnelKind).count(ftpControl), 1) << kinds.join(' ').toStdString();
    // The data connection went through the proxy too: a second tunnel, to the passive port.
    EXPECT_GE(office.targets(c.tunnelKind).size(), 2);
    EXPECT_TRUE(ftp.commands("PORT").isEmpty() && ftp.commands("EPRT").isEmpty());
    EXPECT_EQ(ftp.commands("RETR").size(), 1);
    EXPECT_EQ(web.requests().size(), 2);
}

INSTANTIATE_TEST_SUITE_P(Proxy, ConfiguredProxy,
                         ::testing::Values(ConfiguredCase{"Http", "http", "CONNECT"},
                                           ConfiguredCase{"Socks5", "socks5", "SOCKS5"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Proxy, AConfiguredProxyThatIsNoAddressSendsNothingAndShowsNoPassword) {
    HttpTestServer server;
    server.writeFile("UpdateInfo.txt", "Version=1.0\r\n");
    ProxyEnvironment environment;
    HttpClient client;
    client.Network.proxy = QStringLiteral("ftp://office:pr0xy-secret@127.0.0.1:21");
    EXPECT_FALSE(client.get(server.url("/UpdateInfo.txt")));
    EXPECT_TRUE(client.lastError().contains("Proxy= is not a proxy address"));
    EXPECT_FALSE(client.lastError().contains("pr0xy-secret"));
    EXPECT_TRUE(server.requests().isEmpty());

    FtpSession session;
    session.Host = QStringLiteral("127.0.0.1");
    session.Network.proxy = client.Network.proxy;
    try {
        session.connect();
        ADD_FAILURE() << "connected without a usable proxy";
    } catch (const std::exception &e) {
        EXPECT_FALSE(QString::fromUtf8(e.what()).contains("pr0xy-secret"));
    }
}

// --- the whole run ----------------------------------------------------------------------

using ProxyRun = RunTest;

TEST_F(ProxyRun, AWholeUpdateByFtpGoesThroughTheConfiguredProxy) {
    UpdateSite site;
    const QList<ReleaseFile> release = {{"Changes.txt", "2.0 notes"}, {"plugins\\tool.dll", "tool 2.0"}};
    site.publish("2.0", release);
    site.install.write("plugins/tool.dll", "tool 1.0");
    LoggingProxy office(QStringLiteral("office:pr0xy-secret"));
    ProxyEnvironment environment;
    site.install.writeConfig(site.http.url(),
                             "Proxy=" + office.url("http", "office:pr0xy-secret").toUtf8() + "\r\n");
    TForm1 form(site.install.dir(), {});
    ModalAnswerer answers({ModalAnswerer::Yes});

    run(form);

    EXPECT_EQ(site.install.read("plugins/tool.dll"), QByteArray("tool 2.0"));
    EXPECT_EQ(site.install.read("Changes.txt"), QByteArray("2.0 notes"));
    EXPECT_EQ(office.targets("GET"), QStringList{site.http.url("/UpdateInfo.txt")});
    EXPECT_TRUE(office.targets("CONNECT").contains(QStringLiteral("127.0.0.1:%1").arg(site.ftp.port())));
    EXPECT_EQ(site.ftp.commands("RETR").size(), 2);
}

// The real program, started as Orvendal starts it, with an office's environment.
QProcessEnvironment programEnvironment(const QMap<QString, QString> &proxies) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    for (const char *name : ProxyVariables)
        env.remove(QString::fromLatin1(name));
    for (auto it = proxies.cbegin(); it != proxies.cend(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

TEST(ProxyProgram, TheRealProgramFollowsTheRule) {
    UpdateSite site;
    site.publish("3.3", {{"current.dll", "same bytes"}});
    site.install.write("current.dll", "same bytes");
    LoggingProxy environmentProxy;
    LoggingProxy office;
    const QString manifest = site.http.url("/UpdateInfo.txt");

    {
        SCOPED_TRACE("http_proxy");
        UpdaterProcess updater(site.install, {"hide"},
                               programEnvironment({{"http_proxy", environmentProxy.url()}}));
        ASSERT_TRUE(updater.waitForEnd(15000));
        EXPECT_EQ(updater.exitCode(), 0);
        EXPECT_EQ(environmentProxy.targets("GET"), QStringList{manifest});
    }
    {
        SCOPED_TRACE("no_proxy");
        UpdaterProcess updater(
            site.install, {"hide"},
            programEnvironment({{"http_proxy", environmentProxy.url()}, {"no_proxy", "127.0.0.1"}}));
        ASSERT_TRUE(updater.waitForEnd(15000));
        EXPECT_EQ(environmentProxy.targets("GET").size(), 1) << "no_proxy did not bypass the proxy";
    }
    {
        SCOPED_TRACE("Config.ini");
        site.install.writeConfig(site.http.url(), "Proxy=" + office.url().toUtf8() + "\r\n");
        UpdaterProcess updater(site.install, {"hide"},
                               programEnvironment({{"http_proxy", environmentProxy.url()}}));
        ASSERT_TRUE(updater.waitForEnd(15000));
        EXPECT_EQ(office.targets("GET"), QStringList{manifest});
        EXPECT_EQ(environmentProxy.targets("GET").size(), 1) << "the environment's proxy was used";
    }
    EXPECT_EQ(site.http.requests().size(), 3);
}

// A whole update by the real program in an office whose environment names a proxy for
// everything: the manifest goes through it, the FTP login and files never do.
TEST(ProxyProgram, AnUpdateOnScreenFetchesItsFilesPastTheEnvironmentsProxy) {
    VirtualDisplay display;
    UpdateSite site;
    site.publish("4.0", {{"tool.dll", "tool 4.0"}});
    site.install.write("tool.dll", "tool 3.0");
    LoggingProxy proxy;
    QProcessEnvironment env = display.environment();
    for (const char *name : {"http_proxy", "https_proxy", "ftp_proxy", "FTP_PROXY", "all_proxy", "ALL_PROXY"})
        env.insert(QString::fromLatin1(name), proxy.url());
    env.remove("no_proxy");
    env.remove("NO_PROXY");

    UpdaterProcess updater(site.install, {"show", "run"}, env);
    const QString box = display.waitForWindow(updater.pid(), QStringLiteral("提示"), 20000);
    ASSERT_FALSE(box.isEmpty()) << display.serverState().toStdString();
    display.pressKey(box, "Return"); // install now? Yes
    QDeadlineTimer deadline(20000);
    // The version is recorded once the update is in place (the file itself is away for a moment).
    while (!site.install.read("Config.ini").contains("Version=4.0") && !deadline.hasExpired())
        QThread::msleep(100);
    EXPECT_EQ(site.install.read("tool.dll"), QByteArray("tool 4.0"));
    EXPECT_EQ(proxy.targets("GET"), QStringList{site.http.url("/UpdateInfo.txt")});
    EXPECT_TRUE(proxy.targets("CONNECT").isEmpty());
    EXPECT_EQ(site.ftp.commands("RETR"), QStringList{"RETR tool.dll"});
}

} // namespace
