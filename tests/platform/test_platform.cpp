/*
 * Runs the platform layer against real counterparts: test HTTP and FTP servers, helper processes
 * that hold files, temporary folders and Qt's event loop. An HTTP test prepares the server, sends
 * requests and then checks both the reply and the requests the server recorded. FTP tests
 * configure a session, connect, change directory, ask for sizes or fetch, and compare the bytes on
 * disk. HttpClient reports failure as an empty optional with a reason in lastError, whereas
 * FtpSession throws, except that an unknown size is -1. Tests of waiting compare elapsed time with
 * processor time to tell sleeping from spinning.
 */
#include "platform/Errors.h"
#include "platform/EventWait.h"
#include "platform/FileSystem.h"
#include "platform/FtpSession.h"
#include "platform/HttpClient.h"
#include "platform/HttpFileSession.h"
#include "platform/LazyLibrary.h"
#include "platform/UserAgent.h"
#include "support/HoldingProcess.h"
#include "support/RandomBytes.h"
#include "support/TestServers.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>
#include <limits>
#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/resource.h>
#endif

using namespace platform;

namespace {

// No limit on what a fetched file may hold, where the limit is not what is tested.
constexpr qint64 AnySize = std::numeric_limits<qint64>::max();

// A file that cannot be read gives an empty array, just like an empty file, so a test that must
// tell them apart has to check for existence itself.
QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT leaves this helper and not the test that called it; the failure is recorded and
// the test goes on.
void writeAll(const QString &path, const QByteArray &content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(content), content.size());
}

// Every byte value, and the line endings an ASCII-mode transfer would change.
QByteArray awkwardBytes() {
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    // The length is passed because the literal contains zero bytes, at which an append without a
    // length would stop. The result has 264 bytes.
    bytes.append("\r\n\n\r\0\0\r\n", 8);
    return bytes;
}

// Processor time of the whole process, in user mode and in the kernel. Take the difference of two
// calls: it stays near zero while the process sleeps and grows with elapsed time while it spins,
// which a clock alone cannot show.
double cpuSeconds() {
#ifdef Q_OS_WIN
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto seconds = [](const FILETIME &t) {
        // The count is split into two 32-bit halves. The upper one must be widened before the
        // shift, or its bits would be lost.
        return ((quint64(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7; // 100 ns units
    };
    return seconds(kernel) + seconds(user);
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
#endif
}

} // namespace

// --- waiting with events processed --------------------------------------------------------

class WaitDuration : public ::testing::TestWithParam<int> {};

TEST_P(WaitDuration, LastsAtLeastItsTimeAndRunsQueuedEvents) {
    QObject context;
    bool queuedRan = false;
    // A timer of zero fires as soon as events are processed and not before, so the flag proves
    // that the wait ran the event loop.
    QTimer::singleShot(0, &context, [&] { queuedRan = true; });

    QElapsedTimer clock;
    clock.start();
    waitProcessingEvents(GetParam());

    EXPECT_GE(clock.elapsed(), GetParam());
    EXPECT_TRUE(queuedRan);
}

INSTANTIATE_TEST_SUITE_P(Platform, WaitDuration, ::testing::Values(1, 17, 200));

TEST(Wait, ZeroOrLessReturnsWithoutProcessingEvents) {
    QObject context;
    bool queuedRan = false;
    // The timer is expected not to fire in this test. Tying it to context cancels it when the test
    // ends; otherwise a later event loop would call a lambda that refers to locals that no longer
    // exist.
    QTimer::singleShot(0, &context, [&] { queuedRan = true; });

    waitProcessingEvents(0);
    waitProcessingEvents(-5);

    EXPECT_FALSE(queuedRan);
}

TEST(Wait, SleepsInsteadOfSpinning) {
    const double before = cpuSeconds();
    waitProcessingEvents(400);
    // Spinning for 400 ms would cost about 0.4 seconds of processor time. The bound of 0.1 leaves
    // room for the work of the event loop.
    EXPECT_LT(cpuSeconds() - before, 0.1);
}

TEST(Wait, KeepsItsTimeWithoutSpinningAfterTheApplicationWasToldToQuit) {
    // The ending paths of a run tell the application to quit from inside an event handler of
    // the running application, and the phases below may still pause on their way out.
    qint64 elapsed = 0;
    double cpuUsed = 0;
    // Runs the body from inside exec, so that quit meets a running application. Called before
    // exec, quit would have no effect.
    QTimer::singleShot(0, [&] {
        // After this, a nested Qt event loop returns at once. A wait built on such a loop alone
        // would either end early or turn over without sleeping, so the test sets a lower bound on
        // elapsed time and an upper bound on processor time.
        QCoreApplication::quit();
        const double cpuBefore = cpuSeconds();
        QElapsedTimer clock;
        clock.start();
        waitProcessingEvents(150);
        elapsed = clock.elapsed();
        cpuUsed = cpuSeconds() - cpuBefore;
    });
    QCoreApplication::exec();

    EXPECT_GE(elapsed, 150);
    EXPECT_LT(cpuUsed, 0.05);
}

TEST(Wait, EndsEarlyOnceItIsOverWhenTheApplicationIsToldToQuit) {
    // Closing the window ends the program: a pause under way must not keep it alive unseen.
    bool over = false;
    // Starts below any possible time, so the lower bound also fails if the outer lambda never ran.
    qint64 elapsed = -1;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(50, [&] {
            // Set before quit, so that a wait woken by the quit already finds its condition true.
            over = true;
            QCoreApplication::quit();
        });
        QElapsedTimer clock;
        clock.start();
        // Without the condition this would last the full 2000 ms. It becomes true after about 50
        // ms, and the bound of 500 leaves room for a slow machine while still proving an early
        // end.
        waitProcessingEvents(2000, [&] { return over; });
        elapsed = clock.elapsed();
    });
    QCoreApplication::exec();

    EXPECT_GE(elapsed, 50);
    EXPECT_LT(elapsed, 500);
}

TEST(Wait, LastsItsTimeWhileItIsNotOver) {
    QElapsedTimer clock;
    clock.start();
    int asked = 0;
    // A condition that stays false must not shorten the wait. That it is asked at least once is
    // required; how often is left open.
    waitProcessingEvents(200, [&] {
        ++asked;
        return false;
    });
    EXPECT_GE(clock.elapsed(), 200);
    EXPECT_GE(asked, 1);
}

// --- HTTP ---------------------------------------------------------------------------------

TEST(Http, GetReturnsTheBodyAndSendsTheClientsHeaders) {
    HttpTestServer server;
    const QByteArray body = awkwardBytes() + "Version=1.2\r\n";
    server.writeFile(QStringLiteral("UpdateInfo.txt"), body);

    HttpClient client;
    const std::optional<QByteArray> reply = client.get(server.url(QStringLiteral("/UpdateInfo.txt")));

    ASSERT_TRUE(reply.has_value()) << client.lastError().toStdString();
    EXPECT_EQ(*reply, body);
    // A successful request leaves no error text behind, so lastError can be read after each call.
    EXPECT_TRUE(client.lastError().isEmpty());
    // The first argument counts the requests in the order the server received them, starting at 0.
    EXPECT_EQ(server.requestHeader(0, QStringLiteral("Accept")), QStringLiteral("text/html, */*"));
    EXPECT_EQ(server.requestHeader(0, QStringLiteral("User-Agent")),
              QStringLiteral("Mozilla/3.0 (compatible; Indy Library)"));
}

// A check asks about the copy it holds: its validators go in If-None-Match and If-Modified-Since,
// a 304 is then a success with no body, and past the caches the request says Cache-Control:
// no-cache. The designed headers stay, and gzip is offered. A 304 to a request that held no
// validators is no answer.
TEST(Http, AConditionalRequestSendsItsValidatorsAndTakesANotModified) {
    HttpTestServer server;
    // The route answers 304 whatever the request holds, so it serves both halves of the test:
    // whether that counts as success is up to the client.
    server.setRoute(QStringLiteral("/UpdateInfo.txt"), {.status = 304, .body = QByteArray()});
    HttpClient client;
    const HttpValidators held{"W/\"5f-abc\"", "Sun, 06 Nov 1994 08:49:37 GMT"};

    // The second member of the options asks to go past caches and brings the Cache-Control header.
    // The plain get further down passes neither it nor validators, and its request shows neither.
    const std::optional<HttpReply> reply =
        client.fetch(server.url(QStringLiteral("/UpdateInfo.txt")), {held, true});

    ASSERT_TRUE(reply.has_value()) << client.lastError().toStdString();
    EXPECT_TRUE(reply->notModified);
    EXPECT_TRUE(reply->body.isEmpty());
    EXPECT_EQ(server.requestHeader(0, QStringLiteral("If-None-Match")), QStringLiteral("W/\"5f-abc\""));
    EXPECT_EQ(server.requestHeader(0, QStringLiteral("If-Modified-Since")),
              QStringLiteral("Sun, 06 Nov 1994 08:49:37 GMT"));
    EXPECT_EQ(server.requestHeader(0, QStringLiteral("Cache-Control")), QStringLiteral("no-cache"));
    EXPECT_TRUE(server.requestHeader(0, QStringLiteral("Accept-Encoding")).contains(QStringLiteral("gzip")));
    EXPECT_EQ(server.requestHeader(0, QStringLiteral("Accept")), QStringLiteral("text/html, */*"));
    EXPECT_EQ(server.requestHeader(0, QStringLiteral("User-Agent")),
              QStringLiteral("Mozilla/3.0 (compatible; Indy Library)"));

    // Same client, same route: the missing validators alone turn this 304 into a failure. The
    // request recorded as number 1 also shows that nothing from the first call lingers in the
    // client.
    EXPECT_FALSE(client.get(server.url(QStringLiteral("/UpdateInfo.txt"))).has_value());
    EXPECT_TRUE(client.lastError().contains(QStringLiteral("304"))) << client.lastError().toStdString();
    EXPECT_TRUE(server.requestHeader(1, QStringLiteral("If-None-Match")).isEmpty());
    EXPECT_TRUE(server.requestHeader(1, QStringLiteral("Cache-Control")).isEmpty());
}

// Validators are kept only where they tell a later change from this copy: a file changed again
// within the second it was written keeps its Last-Modified, and an ETag made of the time and size
// (nginx's) with it.
TEST(Http, AReplysValidatorsAreKeptOnlyWhenTheyCanTellALaterChange) {
    // Formatted in the C locale because an HTTP date needs English day and month names whatever
    // language the system uses. The time is already UTC, so GMT is added as plain text.
    const auto httpDate = [](qint64 secondsAgo) {
        return QLocale::c().toString(QDateTime::currentDateTimeUtc().addSecs(-secondsAgo),
                                     QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")) +
               QStringLiteral(" GMT");
    };
    // A doubtful Last-Modified takes the ETag down with it: the same kind of tag that is kept an
    // hour after the change is dropped five seconds after it, or when the time cannot be read. An
    // ETag without any time is kept.
    const struct {
        const char *name;
        QMap<QString, QString> headers;
        bool kept;
    } cases[] = {
        {"an ETag alone", {{"ETag", "\"sha-1234\""}}, true},
        {"modified an hour ago", {{"ETag", "\"6578-1a\""}, {"Last-Modified", httpDate(3600)}}, true},
        {"modified seconds ago", {{"ETag", "\"6578-1a\""}, {"Last-Modified", httpDate(5)}}, false},
        {"an unreadable time", {{"ETag", "\"6578-1a\""}, {"Last-Modified", "yesterday"}}, false},
        {"none", {}, false},
    };
    for (const auto &c : cases) {
        HttpTestServer server;
        server.setRoute(QStringLiteral("/UpdateInfo.txt"),
                        {.headers = c.headers, .body = QByteArray("Version=1")});
        HttpClient client;
        const std::optional<HttpReply> reply =
            client.fetch(server.url(QStringLiteral("/UpdateInfo.txt")), {});
        ASSERT_TRUE(reply.has_value()) << c.name;
        EXPECT_FALSE(reply->notModified) << c.name;
        EXPECT_EQ(reply->body, "Version=1") << c.name;
        EXPECT_EQ(!reply->validators.isEmpty(), c.kept) << c.name;
        if (c.kept) {
            EXPECT_EQ(reply->validators.etag, c.headers.value("ETag").toLatin1()) << c.name;
            // In the row without Last-Modified the map gives an empty text, so the kept validators
            // must have an empty time there too.
            EXPECT_EQ(reply->validators.lastModified, c.headers.value("Last-Modified").toLatin1()) << c.name;
        }
    }
}

// What a web server's log sees: the designed name first, whatever the product says. A product
// is the maker's text: nothing in it may end the header or add another.
TEST(UserAgent, TheDesignedNameThenTheUpdaterThenTheProductAsAComment) {
    const QByteArray head = "Mozilla/3.0 (compatible; Indy Library) orvendal-updater/1.4.2";
    // Blanks at both ends go, and a product with nothing left adds no parentheses. Parentheses and
    // backslashes within it get a backslash, because they have a meaning inside a header comment.
    // Control characters, characters beyond ASCII and the percent sign itself are percent-encoded
    // from UTF-8, so É, bytes C3 89, becomes %C3%89. The last row shows 80 letters cut to
    // ProductCharacters.
    const struct {
        QString product;
        QByteArray tail;
    } cases[] = {
        {QString(), ""},
        {QStringLiteral("   "), ""},
        {QStringLiteral("Acme Writer"), " (Acme Writer)"},
        {QStringLiteral("  Acme Writer 7 "), " (Acme Writer 7)"},
        {QStringLiteral("Acme (Beta) \\ x"), " (Acme \\(Beta\\) \\\\ x)"},
        {QStringLiteral("Acme\r\nX-Injected: 1"), " (Acme%0D%0AX-Injected: 1)"},
        {QStringLiteral("Tab\there"), " (Tab%09here)"},
        {QStringLiteral("100% Écrivain 写"), " (100%25 %C3%89crivain %E5%86%99)"},
        {QString(80, u'a'), " (" + QByteArray(ProductCharacters, 'a') + ')'},
    };
    for (const auto &c : cases) {
        const QByteArray agent = userAgent(QStringLiteral("1.4.2"), c.product);
        EXPECT_EQ(agent, head + c.tail) << c.product.toStdString();
        // Checked besides the exact text: where every byte is printable ASCII, there is no line
        // break that could end the header.
        for (const char byte : agent)
            EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << c.product.toStdString();
    }
}

// Both clients send the name their settings give, the manifest's and the files' alike.
TEST(UserAgent, BothHttpClientsSendTheNameTheirSettingsGive) {
    HttpTestServer server;
    server.writeFile(QStringLiteral("UpdateInfo.txt"), "Version=1.2\r\n");
    server.writeFile(QStringLiteral("file.bin"), "bytes");
    const QByteArray agent = userAgent(QStringLiteral("9.8.7"), QStringLiteral("Acme"));

    HttpClient client;
    client.Network.userAgent = agent;
    ASSERT_TRUE(client.get(server.url(QStringLiteral("/UpdateInfo.txt"))))
        << client.lastError().toStdString();
    QTemporaryDir dir;
    HttpFileSession files;
    files.Network.userAgent = agent;
    files.get(server.url(QStringLiteral("/file.bin")), dir.filePath(QStringLiteral("file.bin")), 100);

    // Stops the test if a request is missing, because the loop asks for both by index: 0 came from
    // HttpClient, 1 from HttpFileSession.
    ASSERT_EQ(server.requests().size(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(server.requestHeader(i, QStringLiteral("User-Agent")),
                  QStringLiteral("Mozilla/3.0 (compatible; Indy Library) orvendal-updater/9.8.7 (Acme)"))
            << server.requests().at(i).toStdString();
}

TEST(Http, AnEmptyBodyIsASuccess) {
    HttpTestServer server;
    server.writeFile(QStringLiteral("empty.txt"), {});
    HttpClient client;
    const std::optional<QByteArray> reply = client.get(server.url(QStringLiteral("/empty.txt")));
    // Success lies in the optional having a value, not in the body having content. A caller that
    // tested the body would take an empty file for a failure.
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->isEmpty());
}

TEST(Http, FollowsRedirects) {
    HttpTestServer server;
    server.writeFile(QStringLiteral("new/UpdateInfo.txt"), "Version=2.0\r\n");
    // Location holds a path without a host, so the client has to resolve it against the address it
    // asked first.
    server.setRoute(
        QStringLiteral("/UpdateInfo.txt"),
        {.status = 302, .headers = {{QStringLiteral("Location"), QStringLiteral("/new/UpdateInfo.txt")}}});

    HttpClient client;
    const std::optional<QByteArray> reply = client.get(server.url(QStringLiteral("/UpdateInfo.txt")));

    ASSERT_TRUE(reply.has_value()) << client.lastError().toStdString();
    EXPECT_EQ(*reply, "Version=2.0\r\n");
    // Comparing the complete list also rules out repeated requests: one for the old address, then
    // one for the new.
    EXPECT_EQ(server.requests(), QStringList({QStringLiteral("GET /UpdateInfo.txt HTTP/1.1"),
                                              QStringLiteral("GET /new/UpdateInfo.txt HTTP/1.1")}));
}

TEST(Http, KeepsCookiesBetweenRequests) {
    HttpTestServer server;
    server.setRoute(
        QStringLiteral("/hello"),
        {.headers = {{QStringLiteral("Set-Cookie"), QStringLiteral("visit=42; Path=/")}}, .body = "hi"});
    server.writeFile(QStringLiteral("UpdateInfo.txt"), "x");

    HttpClient client;
    ASSERT_TRUE(client.get(server.url(QStringLiteral("/hello"))).has_value());
    ASSERT_TRUE(client.get(server.url(QStringLiteral("/UpdateInfo.txt"))).has_value());

    // The cookie lives in the client, so both requests must use the same one. Its name and value
    // go back to the server; the Path attribute does not.
    EXPECT_EQ(server.requestHeader(1, QStringLiteral("Cookie")), QStringLiteral("visit=42"));
}

TEST(Http, AcceptsABodyOfExactlyTheLimit) {
    HttpTestServer server;
    // Together with the failing case one byte longer, this fixes the limit as inclusive. Varied
    // content would reveal a lost or repeated block that a uniform body could hide.
    const QByteArray body = randomBytes(HttpClient::MaxBodyBytes, 7);
    server.writeFile(QStringLiteral("limit.bin"), body);
    HttpClient client;
    const std::optional<QByteArray> reply = client.get(server.url(QStringLiteral("/limit.bin")));
    ASSERT_TRUE(reply.has_value()) << client.lastError().toStdString();
    EXPECT_EQ(*reply, body);
}

// A reply that trickles in ends at the deadline, or at the speed limit, whichever comes first;
// without either it would take minutes.
TEST(Http, AReplyThatTricklesEndsAtTheDeadlineOrTheSpeedLimit) {
    HttpTestServer server;
    server.writeFile(QStringLiteral("UpdateInfo.txt"), QByteArray(600, 'x'));
    server.setRoute(QStringLiteral("/UpdateInfo.txt"), HttpRoute{.dripSeconds = 0.2});

    HttpClient byDeadline;
    // One byte per second over 600 seconds is too lenient to trigger here, so the deadline of 1000
    // ms has to end the request, and the message must say so.
    byDeadline.Network.lowSpeed = {1, 600};
    EXPECT_FALSE(byDeadline
                     .get(server.url(QStringLiteral("/UpdateInfo.txt")), {}, HttpClient::MaxBodyBytes,
                          QDeadlineTimer(1000))
                     .has_value());
    EXPECT_TRUE(byDeadline.lastError().contains(QStringLiteral("time allowed")))
        << byDeadline.lastError().toStdString();

    HttpClient bySpeed;
    // The reverse arrangement: no deadline is passed, and anything slower than 1024 bytes per
    // second for one second is too slow.
    bySpeed.Network.lowSpeed = {1024, 1};
    EXPECT_FALSE(bySpeed.get(server.url(QStringLiteral("/UpdateInfo.txt"))).has_value());
    EXPECT_FALSE(bySpeed.lastError().isEmpty());
}

struct HttpFailure {
    const char *name;
    std::function<QString(HttpTestServer &)> prepare; // returns the address to fetch
};

void PrintTo(const HttpFailure &value, std::ostream *os) {
    *os << value.name;
}

// Every row must end in the same state: no value, a reason to show, and a client that is free
// again. prepare receives a running server and may change its routes or stop it before returning
// the address.
class HttpFails : public ::testing::TestWithParam<HttpFailure> {};

TEST_P(HttpFails, WithNoBodyAndAReason) {
    HttpTestServer server;
    const QString url = GetParam().prepare(server);

    HttpClient client;
    const std::optional<QByteArray> reply = client.get(url);

    EXPECT_FALSE(reply.has_value());
    EXPECT_FALSE(client.lastError().isEmpty());
    // The flag has to be cleared on the failing paths too, since a client that is busy refuses
    // further requests.
    EXPECT_FALSE(client.busy());
}

INSTANTIATE_TEST_SUITE_P(
    Platform, HttpFails,
    ::testing::Values(
        HttpFailure{"NotFound", [](HttpTestServer &s) { return s.url(QStringLiteral("/UpdateInfo.txt")); }},
        HttpFailure{"ServerError",
                    [](HttpTestServer &s) {
                        // The body looks like a usable manifest, so handing it on in spite of the
                        // status would be noticed.
                        s.setRoute(QStringLiteral("/UpdateInfo.txt"),
                                   {.status = 500, .body = "Version=9\r\n"});
                        return s.url(QStringLiteral("/UpdateInfo.txt"));
                    }},
        HttpFailure{"ServerDown",
                    [](HttpTestServer &s) {
                        // There is a file to serve, so the stopped server is the one thing that
                        // can make the request fail.
                        s.writeFile(QStringLiteral("UpdateInfo.txt"), "Version=1\r\n");
                        s.stop();
                        return s.url(QStringLiteral("/UpdateInfo.txt"));
                    }},
        HttpFailure{"BodyOverTheLimit",
                    [](HttpTestServer &s) {
                        s.writeFile(QStringLiteral("big.bin"), QByteArray(HttpClient::MaxBodyBytes + 1, 'x'));
                        return s.url(QStringLiteral("/big.bin"));
                    }},
        HttpFailure{"BodyOverTheLimitWithoutLength",
                    [](HttpTestServer &s) {
                        s.writeFile(QStringLiteral("big.bin"), QByteArray(HttpClient::MaxBodyBytes + 1, 'x'));
                        // Without a Content-Length the client cannot refuse the reply from its
                        // headers and has to count the bytes as they arrive.
                        s.setRoute(QStringLiteral("/big.bin"), {.noContentLength = true});
                        return s.url(QStringLiteral("/big.bin"));
                    }},
        HttpFailure{"RedirectToFtp",
                    [](HttpTestServer &s) {
                        // The first address is acceptable and the redirect leads to another
                        // scheme, so the check on the scheme has to cover redirect targets as
                        // well.
                        s.setRoute(QStringLiteral("/UpdateInfo.txt"),
                                   {.status = 302,
                                    .headers = {{QStringLiteral("Location"),
                                                 QStringLiteral("ftp://127.0.0.1:%1/x").arg(s.port())}}});
                        return s.url(QStringLiteral("/UpdateInfo.txt"));
                    }},
        HttpFailure{"NotHttp",
                    [](HttpTestServer &s) { return QStringLiteral("ftp://127.0.0.1:%1/").arg(s.port()); }},
        HttpFailure{"FileScheme", [](HttpTestServer &) { return QStringLiteral("file:///etc/hostname"); }}),
    [](const ::testing::TestParamInfo<HttpFailure> &info) { return std::string(info.param.name); });

TEST(Http, KeepsEventsFlowingWhileWaitingAndRefusesASecondRequest) {
    HttpTestServer server;
    server.writeFile(QStringLiteral("UpdateInfo.txt"), "Version=3\r\n");
    server.setRoute(QStringLiteral("/UpdateInfo.txt"), {.delaySeconds = 0.8});

    HttpClient client;
    int ticks = 0;
    bool sawBusy = false;
    // Starts with a value so that its absence at the end proves the nested request really was made
    // and returned nothing.
    std::optional<QByteArray> nested = QByteArray("unset");
    QTimer timer;
    timer.setInterval(40);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        if (client.busy() && !sawBusy) {
            // Set before the nested call: if that call processed events, another tick could come
            // in, and it must not start a further request.
            sawBusy = true;
            nested = client.get(server.url(QStringLiteral("/UpdateInfo.txt")));
        }
    });
    timer.start();

    const double cpuBefore = cpuSeconds();
    const std::optional<QByteArray> reply = client.get(server.url(QStringLiteral("/UpdateInfo.txt")));
    const double cpuUsed = cpuSeconds() - cpuBefore;
    timer.stop();

    ASSERT_TRUE(reply.has_value()) << client.lastError().toStdString();
    EXPECT_EQ(*reply, "Version=3\r\n");
    EXPECT_GE(ticks, 10);    // 800 ms of waiting at 40 ms a tick, with room for a slow machine
    EXPECT_LT(cpuUsed, 0.3); // waiting, not spinning
    EXPECT_TRUE(sawBusy);
    EXPECT_FALSE(nested.has_value());
    EXPECT_FALSE(client.busy());
    // The refused request never reached the server; the client turned it away by itself and the
    // first one was undisturbed.
    EXPECT_EQ(server.requests().size(), 1);
}

// --- FTP ----------------------------------------------------------------------------------

namespace {

// To be called before connect. A test that wants a different setting, such as a wrong password,
// has to change it after this call, which overwrites all five.
void configure(FtpSession &session, const FtpTestServer &server, bool passive = true) {
    session.Host = FtpTestServer::host();
    session.Port = server.port();
    session.Username = server.user();
    session.Password = server.password();
    session.Passive = passive;
}

} // namespace

TEST(Ftp, FetchesFilesByteExactOverOneLogin) {
    FtpTestServer server;
    // The large file has 3145733 bytes, five more than a whole number of megabytes, so a transfer
    // in blocks of a power of two ends with a short block.
    const QMap<QString, QByteArray> files{
        {QStringLiteral("awkward.bin"), awkwardBytes()},
        {QStringLiteral("text.txt"), QByteArray("line 1\r\nline 2\nline 3\r")},
        {QStringLiteral("large.bin"), randomBytes(3 * 1024 * 1024 + 5, 11)},
    };
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        server.writeFile(QStringLiteral("updates/") + it.key(), it.value());
    QTemporaryDir local;

    FtpSession session;
    configure(session, server);
    std::vector<qint64> progress;
    // The count is the running total of the current file, not the size of the latest piece, as the
    // checks after each fetch require.
    session.OnWork = [&](qint64 count) { progress.push_back(count); };
    session.connect();
    EXPECT_TRUE(session.connected());
    session.changeDir(QStringLiteral("updates"));

    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(session.size(it.key()), it.value().size());
        // Emptied before each file because the count starts again with every transfer. It may
        // repeat a value but never fall, and it ends at the file's full size.
        progress.clear();
        const QString dest = local.filePath(it.key());
        session.get(it.key(), dest, AnySize);
        EXPECT_EQ(readAll(dest), it.value());
        ASSERT_FALSE(progress.empty());
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(progress.back(), it.value().size());
    }
    session.disconnect();

    EXPECT_FALSE(session.connected());
    // Three size queries and three fetches go through one login. A session that reconnected for
    // each file would show several USER commands.
    EXPECT_EQ(server.commands(QStringLiteral("USER")).size(), 1);
    EXPECT_EQ(server.commands(QStringLiteral("QUIT")).size(), 1);
    EXPECT_TRUE(server.commands(QStringLiteral("TYPE")).contains(QStringLiteral("TYPE I")));
    EXPECT_FALSE(server.commands(QStringLiteral("TYPE")).contains(QStringLiteral("TYPE A")));
    EXPECT_FALSE(server.commands().join(u'\n').contains(server.password()));
}

class FtpMode : public ::testing::TestWithParam<bool> {};

TEST_P(FtpMode, TransfersInTheChosenMode) {
    const bool passive = GetParam();
    FtpTestServer server;
    server.writeFile(QStringLiteral("f.bin"), awkwardBytes());
    QTemporaryDir local;

    FtpSession session;
    configure(session, server, passive);
    session.connect();
    session.get(QStringLiteral("f.bin"), local.filePath(QStringLiteral("f.bin")), AnySize);
    session.disconnect();

    EXPECT_EQ(readAll(local.filePath(QStringLiteral("f.bin"))), awkwardBytes());
    // Each mode has a newer and an older command, and which of them is used is left open. In
    // passive mode at least one of EPSV and PASV must appear and neither EPRT nor PORT; in active
    // mode it is the other way round.
    const QStringList passiveCommands =
        server.commands(QStringLiteral("EPSV")) + server.commands(QStringLiteral("PASV"));
    const QStringList activeCommands =
        server.commands(QStringLiteral("EPRT")) + server.commands(QStringLiteral("PORT"));
    EXPECT_EQ(passiveCommands.isEmpty(), !passive);
    EXPECT_EQ(activeCommands.isEmpty(), passive);
}

INSTANTIATE_TEST_SUITE_P(Platform, FtpMode, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Passive" : "Active");
                         });

struct FtpDirCase {
    const char *name;
    QString serverDir; // where the file lies below the home directory
    // Passed to changeDir as it stands. The Absolute and Root rows work because the login's home
    // directory is also the root of the server's tree.
    QString changeDirTo;
};

void PrintTo(const FtpDirCase &value, std::ostream *os) {
    *os << value.name;
}

class FtpDirectory : public ::testing::TestWithParam<FtpDirCase> {};

TEST_P(FtpDirectory, FindsTheFileAfterChangingDirectory) {
    FtpTestServer server;
    // A blank, a number sign and a character beyond ASCII, each of which needs escaping when a
    // name becomes part of a URL. An unescaped number sign would end the path there.
    const QString fileName = QStringLiteral("新 file #1.bin");
    server.writeFile(GetParam().serverDir + fileName, awkwardBytes());
    QTemporaryDir local;
    const QString dest = local.filePath(QStringLiteral("out.bin"));

    FtpSession session;
    configure(session, server);
    session.connect();
    // In the Empty row this must leave the session in the directory the login chose.
    session.changeDir(GetParam().changeDirTo);
    EXPECT_EQ(session.size(fileName), awkwardBytes().size());
    session.get(fileName, dest, AnySize);

    EXPECT_EQ(readAll(dest), awkwardBytes());
}

INSTANTIATE_TEST_SUITE_P(
    Platform, FtpDirectory,
    ::testing::Values(FtpDirCase{"Empty", QString(), QString()},
                      FtpDirCase{"Relative", QStringLiteral("a/b/"), QStringLiteral("a/b")},
                      FtpDirCase{"TrailingSlash", QStringLiteral("a/"), QStringLiteral("a/")},
                      FtpDirCase{"Absolute", QStringLiteral("up/"), QStringLiteral("/up")},
                      FtpDirCase{"Root", QString(), QStringLiteral("/")},
                      FtpDirCase{"SpacesAndUnicode", QStringLiteral("更新 files/"),
                                 QStringLiteral("更新 files")}),
    [](const ::testing::TestParamInfo<FtpDirCase> &info) { return std::string(info.param.name); });

// A file longer than it may be is cut off: no more than the limit ever reaches the disk, the
// refusal is told apart from a network failure, and the session goes on.
TEST(Ftp, NoMoreThanTheLimitIsWritten) {
    FtpTestServer server;
    const QByteArray content = randomBytes(3 * 1024 * 1024, 13);
    server.writeFile(QStringLiteral("long.bin"), content);
    server.writeFile(QStringLiteral("exact.bin"), content.left(40000));
    QTemporaryDir local;
    FtpSession session;
    configure(session, server);
    session.connect();

    const QString dest = local.filePath(QStringLiteral("long.bin"));
    // The file offers 3145728 bytes against a limit of 40000. The separate exception type lets a
    // caller tell an oversized file from a broken connection.
    EXPECT_THROW(session.get(QStringLiteral("long.bin"), dest, 40000), FileTooLargeError);
    // At most the limit, since the exact point of the cut is left open. The next check asks that
    // whatever was written is an unbroken beginning of the file.
    EXPECT_LE(QFileInfo(dest).size(), 40000);
    EXPECT_EQ(readAll(dest), content.left(QFileInfo(dest).size()));

    session.connect(); // a cut transfer may have taken the connection with it
    const QString exact = local.filePath(QStringLiteral("exact.bin"));
    session.get(QStringLiteral("exact.bin"), exact, 40000);
    EXPECT_EQ(readAll(exact), content.left(40000)) << "a file of exactly the limit arrives";
}

TEST(Ftp, SizeIsMinusOneForAMissingFileAndTheSessionGoesOn) {
    FtpTestServer server;
    server.writeFile(QStringLiteral("here.bin"), "12345");
    QTemporaryDir local;

    FtpSession session;
    configure(session, server);
    session.connect();

    // A missing file is an answer here and not an exception, so a caller has to test for -1 before
    // it calculates with the size.
    EXPECT_EQ(session.size(QStringLiteral("missing.bin")), -1);
    EXPECT_EQ(session.size(QStringLiteral("here.bin")), 5);
    // Still one login: the failed query did not cost the connection.
    EXPECT_EQ(server.commands(QStringLiteral("USER")).size(), 1);
}

TEST(Ftp, ARefusedSizeGivesMinusOneAndTheFileStillArrives) {
    // A server may refuse the SIZE command although the file is there. The result is the same -1
    // as for a missing file, so it means unknown, and fetching must not depend on it.
    FtpTestServer server({.refuseSize = true});
    server.writeFile(QStringLiteral("f.bin"), awkwardBytes());
    QTemporaryDir local;

    FtpSession session;
    configure(session, server);
    session.connect();

    EXPECT_EQ(session.size(QStringLiteral("f.bin")), -1);
    session.get(QStringLiteral("f.bin"), local.filePath(QStringLiteral("f.bin")), AnySize);
    EXPECT_EQ(readAll(local.filePath(QStringLiteral("f.bin"))), awkwardBytes());
}

TEST(Ftp, GetOfAMissingFileThrowsAndTheNextFileStillArrives) {
    FtpTestServer server;
    server.writeFile(QStringLiteral("here.bin"), "abc");
    QTemporaryDir local;

    FtpSession session;
    configure(session, server);
    session.connect();

    EXPECT_THROW(session.get(QStringLiteral("missing.bin"), local.filePath(QStringLiteral("m.bin")), AnySize),
                 NetworkError);
    session.get(QStringLiteral("here.bin"), local.filePath(QStringLiteral("here.bin")), AnySize);
    EXPECT_EQ(readAll(local.filePath(QStringLiteral("here.bin"))), "abc");
    // A reconnect hidden inside get after the failure would show up here as a second USER command.
    EXPECT_EQ(server.commands(QStringLiteral("USER")).size(), 1);
}

TEST(Ftp, GetReplacesWhatLiesAtTheDestination) {
    FtpTestServer server;
    server.writeFile(QStringLiteral("f.bin"), "short");
    QTemporaryDir local;
    const QString dest = local.filePath(QStringLiteral("f.bin"));
    // Far longer than the five bytes that replace it, so a destination that was overwritten
    // without being emptied first would keep a tail of old bytes.
    writeAll(dest, QByteArray(100000, 'z'));

    FtpSession session;
    configure(session, server);
    session.connect();
    session.get(QStringLiteral("f.bin"), dest, AnySize);

    EXPECT_EQ(readAll(dest), "short");
}

TEST(Ftp, GetIntoAnImpossibleDestinationThrows) {
    FtpTestServer server;
    server.writeFile(QStringLiteral("f.bin"), "abc");
    QTemporaryDir local;

    FtpSession session;
    configure(session, server);
    session.connect();

    // The fault is local, since the folder does not exist, yet it arrives as the same exception
    // type as a failure of the server.
    EXPECT_THROW(
        session.get(QStringLiteral("f.bin"), local.filePath(QStringLiteral("no/such/dir/f.bin")), AnySize),
        NetworkError);
}

TEST(Ftp, AWrongPasswordThrowsWithoutShowingIt) {
    FtpTestServer server;
    FtpSession session;
    configure(session, server);
    // Has to follow configure, which would put the right password back.
    session.Password = QStringLiteral("wrong-Pa55word");

    try {
        session.connect();
        FAIL() << "connect() accepted a wrong password";
    } catch (const NetworkError &error) {
        // An error message can end up on a screen or in a log, so it names the host but must not
        // repeat the password.
        EXPECT_FALSE(error.message().contains(session.Password));
        EXPECT_TRUE(error.message().contains(QStringLiteral("127.0.0.1")));
    }
    EXPECT_FALSE(session.connected());
}

TEST(Ftp, NoServerThrows) {
    FtpTestServer server;
    FtpSession session;
    // The port is taken while the server still runs. After stop the session holds an address at
    // which this server no longer answers.
    configure(session, server);
    server.stop();

    EXPECT_THROW(session.connect(), NetworkError);
    EXPECT_FALSE(session.connected());
}

TEST(Ftp, ARefusedDirectoryThrows) {
    FtpTestServer server;
    FtpSession session;
    configure(session, server);
    session.connect();

    EXPECT_THROW(session.changeDir(QStringLiteral("no-such-dir")), NetworkError);
    // The command has reached the server, so changeDir tries the directory at once and a wrong one
    // is reported there, not at the next fetch.
    EXPECT_EQ(server.commands(QStringLiteral("CWD")).constLast(), QStringLiteral("CWD no-such-dir"));
}

TEST(Ftp, WithoutAConnectionGetThrowsAndSizeAndDisconnectAreHarmless) {
    FtpTestServer server;
    server.writeFile(QStringLiteral("f.bin"), "abc");
    QTemporaryDir local;
    FtpSession session;
    configure(session, server);

    // Nothing has been opened yet, so this must do nothing. Likewise the second of the two calls
    // further down finds the session already closed.
    session.disconnect();
    EXPECT_EQ(session.size(QStringLiteral("f.bin")), -1);
    EXPECT_THROW(session.get(QStringLiteral("f.bin"), local.filePath(QStringLiteral("f.bin")), AnySize),
                 NetworkError);
    EXPECT_THROW(session.changeDir(QStringLiteral("x")), NetworkError);

    session.connect();
    session.disconnect();
    session.disconnect();
    EXPECT_THROW(session.get(QStringLiteral("f.bin"), local.filePath(QStringLiteral("f.bin")), AnySize),
                 NetworkError);
    // No fetch got as far as the server. In particular, get does not quietly log in again with the
    // settings the session still holds.
    EXPECT_TRUE(server.commands(QStringLiteral("RETR")).isEmpty());
}

TEST(Ftp, DisconnectFromOnWorkStopsTheTransferAtOnce) {
    // At 64 KiB per second the 2 MiB need 32 seconds, so a transfer that ran on after the
    // disconnect would far exceed the time allowed below.
    FtpTestServer server({.throttleBytesPerSecond = 64 * 1024});
    const QByteArray content = randomBytes(2 * 1024 * 1024, 5); // half a minute at that speed
    server.writeFile(QStringLiteral("slow.bin"), content);
    QTemporaryDir local;
    const QString dest = local.filePath(QStringLiteral("slow.bin"));

    FtpSession session;
    configure(session, server);
    QElapsedTimer sinceDisconnect;
    session.OnWork = [&](qint64 count) {
        // The timer is not valid until it is started, so the disconnect happens once, at the first
        // report of received data. A report of 0 is passed over.
        if (count > 0 && !sinceDisconnect.isValid()) {
            sinceDisconnect.start();
            session.disconnect();
            EXPECT_FALSE(session.connected());
        }
    };
    session.connect();

    EXPECT_THROW(session.get(QStringLiteral("slow.bin"), dest, AnySize), NetworkError);
    // Proves that the callback ran and cut the transfer. Without this, an exception from some
    // earlier failure would satisfy the test.
    ASSERT_TRUE(sinceDisconnect.isValid());
    EXPECT_LT(sinceDisconnect.elapsed(), 300);
    EXPECT_FALSE(session.connected());
    // What had arrived by then may stay on disk, so a caller must not take the existence of the
    // file for a complete download.
    EXPECT_LT(QFileInfo(dest).size(), content.size());
    session.disconnect(); // harmless once more
}

TEST(Ftp, AnExceptionFromOnWorkReachesTheCaller) {
    FtpTestServer server;
    server.writeFile(QStringLiteral("f.bin"), randomBytes(1024 * 1024, 3));
    QTemporaryDir local;

    FtpSession session;
    configure(session, server);
    // Thrown in the middle of a transfer, from code that get itself calls. The transfer has to end
    // and the same exception has to come out, with its type and text unchanged.
    session.OnWork = [](qint64 count) {
        if (count > 0)
            throw AppError(QStringLiteral("stop here"));
    };
    session.connect();

    try {
        session.get(QStringLiteral("f.bin"), local.filePath(QStringLiteral("f.bin")), AnySize);
        FAIL() << "the exception was lost";
    } catch (const NetworkError &) {
        // This handler stands first because handlers are tried in order: if NetworkError is a kind
        // of AppError, the general one would otherwise catch it and hide the difference.
        FAIL() << "the exception was replaced";
    } catch (const AppError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("stop here"));
    }
}

// --- in-use probe -------------------------------------------------------------------------

namespace {

// Starts a helper that holds `path` the way `script` says and waits until it reports "ready".
void startHolder(QProcess &process, const QString &program, const QStringList &arguments) {
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForStarted(5000));
    // Output can arrive in pieces, so the loop goes on until a whole line is there. Without this
    // handshake the probe could run before the helper has opened its file. Each single wait is
    // limited to five seconds.
    while (!process.canReadLine())
        ASSERT_TRUE(process.waitForReadyRead(5000)) << "the helper never got ready";
    ASSERT_EQ(process.readLine().trimmed(), "ready");
}

} // namespace

TEST(InUse, AFileAnotherProcessHoldsOpenIsInUseUntilItExits) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Orvendal.exe"));
    writeAll(path, "program");

    HoldingProcess holder(path);
    EXPECT_TRUE(isFileInUse(path));

    // The same file is asked about before and after, so the change in the answer can only come
    // from the other process letting go.
    holder.release();
    EXPECT_FALSE(isFileInUse(path));
}

TEST(InUse, AFileAnotherProcessHasMappedIsInUse) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("library.so"));
    // An empty file cannot be mapped, so it needs some content.
    writeAll(path, QByteArray(8192, 'L'));
#ifdef Q_OS_WIN
    GTEST_SKIP() << "a Windows program maps a file through a handle it holds open: the held file's case";
#endif

    QProcess holder;
    // Leaving the with block closes the file, so the mapping alone keeps it in use, much as with a
    // loaded library. The flush is needed because output to a pipe is buffered and the ready line
    // would otherwise be held back. The sleep outlasts the probe, and destroying the QProcess
    // kills the helper.
    startHolder(holder, QStringLiteral(TEST_PYTHON),
                {QStringLiteral("-c"),
                 QStringLiteral("import mmap, sys, time\n"
                                "with open(sys.argv[1], 'rb') as f:\n"
                                "    m = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)\n"
                                "print('ready', flush=True)\n"
                                "time.sleep(30)\n"),
                 path});
    EXPECT_TRUE(isFileInUse(path));
}

struct InUseCase {
    const char *name;
    std::function<QString(const QTemporaryDir &)> prepare;
    bool inUse;
};

void PrintTo(const InUseCase &value, std::ostream *os) {
    *os << value.name;
}

class InUse : public ::testing::TestWithParam<InUseCase> {};

TEST_P(InUse, Probe) {
    QTemporaryDir dir;
    const QString path = GetParam().prepare(dir);
    // A read-only file, a missing path and a directory all give true although no process holds
    // them. True therefore means that the file is not available for changing, not that another
    // program has it open.
    EXPECT_EQ(isFileInUse(path), GetParam().inUse);
}

INSTANTIATE_TEST_SUITE_P(
    Platform, InUse,
    ::testing::Values(
        InUseCase{"Unused",
                  [](const QTemporaryDir &d) {
                      writeAll(d.filePath(QStringLiteral("f")), "x");
                      return d.filePath(QStringLiteral("f"));
                  },
                  false},
        InUseCase{"ReadOnly",
                  [](const QTemporaryDir &d) {
                      writeAll(d.filePath(QStringLiteral("f")), "x");
                      QFile::setPermissions(d.filePath(QStringLiteral("f")),
                                            QFile::ReadOwner | QFile::ReadGroup);
                      return d.filePath(QStringLiteral("f"));
                  },
                  true},
        InUseCase{"Missing", [](const QTemporaryDir &d) { return d.filePath(QStringLiteral("none")); }, true},
        InUseCase{"Directory", [](const QTemporaryDir &d) { return d.path(); }, true}),
    [](const ::testing::TestParamInfo<InUseCase> &info) { return std::string(info.param.name); });

TEST(InUse, OurOwnOpenFileIsNotInUse) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows' sharing test counts every open handle, the updater's own too; it holds "
                    "none of the files it asks about";
#endif
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("mine")));
    // Stays open during the probe: a handle of this very process must not count as use by another.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write("x");
    file.flush();
    EXPECT_FALSE(isFileInUse(file.fileName()));
}

// --- rename and copy without replacing ----------------------------------------------------

// What of a file's permissions the file system keeps: Windows keeps only whether it is read-only.
#ifdef Q_OS_WIN
constexpr QFile::Permissions KeptPermissions = QFile::WriteOwner;
#else
// The digit left at zero belongs to the User flags. On Unix, Qt works those out for whoever runs
// the program, so they are not a property of the file that a copy could carry over.
constexpr QFile::Permissions KeptPermissions = QFile::Permissions::fromInt(0x7077); // owner, group, others
#endif

TEST(MoveNoReplace, RenamesWhenTheTargetIsFree) {
    QTemporaryDir dir;
    const QString from = dir.filePath(QStringLiteral("a.dll"));
    const QString to = dir.filePath(QStringLiteral("a.dll.bak"));
    writeAll(from, "old");

    EXPECT_TRUE(moveFileNoReplace(from, to));
    EXPECT_FALSE(QFile::exists(from));
    EXPECT_EQ(readAll(to), "old");
}

TEST(MoveNoReplace, FailsAndChangesNothingWhenTheTargetExists) {
    QTemporaryDir dir;
    const QString from = dir.filePath(QStringLiteral("a.dll"));
    const QString to = dir.filePath(QStringLiteral("a.dll.bak"));
    writeAll(from, "new");
    writeAll(to, "backup");

    // A plain POSIX rename would silently replace the target, here an earlier backup. The refusal
    // has to leave both files as they were, so both are read again.
    EXPECT_FALSE(moveFileNoReplace(from, to));
    EXPECT_EQ(readAll(from), "new");
    EXPECT_EQ(readAll(to), "backup");
}

TEST(MoveNoReplace, FailsForAMissingSource) {
    QTemporaryDir dir;
    EXPECT_FALSE(moveFileNoReplace(dir.filePath(QStringLiteral("none")), dir.filePath(QStringLiteral("to"))));
    // A failed move must not leave an empty target behind, because that would block the next
    // attempt.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("to"))));
}

TEST(CopyNoReplace, CopiesContentAndPermissionsAndLeavesNoTemporary) {
    QTemporaryDir dir;
    const QString from = dir.filePath(QStringLiteral("Update/tool"));
    const QString to = dir.filePath(QStringLiteral("tool"));
    QDir().mkpath(dir.filePath(QStringLiteral("Update")));
    // 5242883 bytes, three more than a whole number of megabytes, so that copying in blocks has to
    // handle a short last one.
    const QByteArray content = randomBytes(5 * 1024 * 1024 + 3, 9);
    writeAll(from, content);
    const QFile::Permissions permissions =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup;
    QFile::setPermissions(from, permissions);

    EXPECT_TRUE(copyFileNoReplace(from, to));
    EXPECT_EQ(readAll(to), content);
    EXPECT_EQ(readAll(from), content);
    EXPECT_EQ(QFile::permissions(to), QFile::permissions(from));
    // The line above compares the two files with each other. This one compares with what was asked
    // for, so it also notices if setting the permissions on the source had no effect.
    EXPECT_EQ(QFile::permissions(to) & KeptPermissions, permissions & KeptPermissions);
    // The temporary would lie beside the target, in the folder listed here. Update is a folder and
    // so is not part of a listing of files.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("tool")});
}

// A downloaded copy has the download's permissions; the file it replaces says what the
// installation's file is (a program stays executable).
TEST(CopyNoReplace, TakesThePermissionsOfTheFileItReplaces) {
    QTemporaryDir dir;
    const QString from = dir.filePath(QStringLiteral("staged"));
    const QString backup = dir.filePath(QStringLiteral("program.bak"));
    const QString to = dir.filePath(QStringLiteral("program"));
    writeAll(from, "new program");
    writeAll(backup, "old program");
    // The staged file cannot be executed and the backup can, so the result tells which of them the
    // permissions came from.
    QFile::setPermissions(from, QFile::ReadOwner | QFile::WriteOwner);
    const QFile::Permissions program = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                       QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                       QFile::ExeOther;
    QFile::setPermissions(backup, program);

    // The third argument supplies permissions only; the content still comes from the first. It
    // names the backup because the target's own name has to be free at this point.
    EXPECT_TRUE(copyFileNoReplace(from, to, backup));
    EXPECT_EQ(readAll(to), QByteArray("new program"));
    EXPECT_EQ(QFile::permissions(to) & KeptPermissions, program & KeptPermissions);
}

TEST(CopyNoReplace, ReplacesAStaleTemporary) {
    QTemporaryDir dir;
    const QString from = dir.filePath(QStringLiteral("new"));
    const QString to = dir.filePath(QStringLiteral("installed"));
    writeAll(from, "fresh");
    // The temporary's name is the target's name with this suffix. The old content is much longer
    // than the new, so writing into it without emptying it would leave a visible tail.
    writeAll(to + QStringLiteral(".orvendal-new"), QByteArray(50000, 's'));

    EXPECT_TRUE(copyFileNoReplace(from, to));
    EXPECT_EQ(readAll(to), "fresh");
    EXPECT_FALSE(QFile::exists(to + QStringLiteral(".orvendal-new")));
}

struct CopyFailure {
    const char *name;
    QString from;
    QString to;
};

void PrintTo(const CopyFailure &value, std::ostream *os) {
    *os << value.name;
}

class CopyNoReplaceFails : public ::testing::TestWithParam<CopyFailure> {};

// Both files are created for every row and the rows name paths relative to the folder. Thus a
// single dot is the folder itself, and no/target lies in a folder that does not exist.
TEST_P(CopyNoReplaceFails, AndLeavesTheTargetAsItWas) {
    QTemporaryDir dir;
    writeAll(dir.filePath(QStringLiteral("source")), "new");
    writeAll(dir.filePath(QStringLiteral("existing")), "old");
    const QString to = dir.filePath(GetParam().to);

    EXPECT_FALSE(copyFileNoReplace(dir.filePath(GetParam().from), to));
    // A failure at any stage must clean up after itself: a temporary may not stay behind, whatever
    // the reason for the refusal.
    EXPECT_FALSE(QFile::exists(to + QStringLiteral(".orvendal-new")));
    // One row has a target beforehand and must keep its content. In the others, no target may
    // appear, not even a partial one.
    if (GetParam().to == u"existing")
        EXPECT_EQ(readAll(to), "old");
    else
        EXPECT_FALSE(QFile::exists(to));
}

INSTANTIATE_TEST_SUITE_P(
    Platform, CopyNoReplaceFails,
    ::testing::Values(CopyFailure{"TargetExists", QStringLiteral("source"), QStringLiteral("existing")},
                      CopyFailure{"SourceMissing", QStringLiteral("none"), QStringLiteral("target")},
                      CopyFailure{"SourceIsADirectory", QStringLiteral("."), QStringLiteral("target")},
                      CopyFailure{"TargetDirectoryMissing", QStringLiteral("source"),
                                  QStringLiteral("no/target")}),
    [](const ::testing::TestParamInfo<CopyFailure> &info) { return std::string(info.param.name); });

// --- opening a web page -------------------------------------------------------------------

namespace {
// Takes the place of the desktop's own handling of addresses. QDesktopServices calls the slot by
// its name, which needs Q_OBJECT, and a class declared in a source file needs the generated moc
// file included further down.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};
} // namespace

TEST(WebPage, OpensOnlyHttpAndHttpsAddresses) {
    UrlCatcher catcher;
    const QStringList schemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("ftp"),
                              QStringLiteral("file"), QStringLiteral("javascript")};
    // Handlers are set for the refused schemes too. If openWebPage let one of those through, it
    // would land in opened and spoil the count instead of starting a real program.
    for (const QString &scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");

    EXPECT_TRUE(openWebPage(QStringLiteral("http://www.orvendal.example/download")));
    EXPECT_TRUE(openWebPage(QStringLiteral("HTTPS://www.orvendal.example")));
    // Besides other schemes these include an address without a host, one without a scheme and an
    // empty text, so the start of the address is not all that counts.
    for (const char *refused : {"ftp://www.orvendal.example/", "file:///etc/passwd", "javascript:alert(1)",
                                "http://", "www.orvendal.example", ""})
        EXPECT_FALSE(openWebPage(QString::fromUtf8(refused))) << refused;

    // Handlers belong to the whole application. They are taken out before the ASSERT, which could
    // leave the test early.
    for (const QString &scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
    ASSERT_EQ(catcher.opened.size(), 2);
    EXPECT_EQ(catcher.opened[0], QUrl(QStringLiteral("http://www.orvendal.example/download")));
    // The host alone is compared, because QUrl turns the scheme into lower case when it parses the
    // address.
    EXPECT_EQ(catcher.opened[1].host(), QStringLiteral("www.orvendal.example"));
}

#include "test_platform.moc"

// Each stands for a program's own definition of a library function, which gives its type.
int absFromLibc(int) {
    // The library's abs would give 5 for -5, so a call that ended up in this body instead would be
    // noticed by its 0.
    return 0;
}
// A function of its own because callOr takes it as a template argument: each function gets its own
// instantiation, so nothing kept in the first can answer for the missing library.
int absFromAMissingLibrary(int) {
    return 0;
}

TEST(LazyLibrary, ForwardsToTheLibraryOrGivesTheFailureAnswerWithoutIt) {
#ifdef Q_OS_WIN
    const platform::LazyLibrary libc("msvcrt.dll");
#else
    const platform::LazyLibrary libc("libc.so.6");
#endif
    // After the library and the symbol name comes the answer to give on failure, -1, and then the
    // argument, -5. A result of 5 therefore proves that the library's function ran.
    EXPECT_EQ(platform::callOr<absFromLibc>(libc, "abs", -1, -5), 5);

    // Naming a library that is not installed must not fail by itself. It shows first in a null
    // symbol, and then in callOr returning its failure answer instead of calling through that null
    // pointer.
    const platform::LazyLibrary missing("liborvendal-not-installed.so.1");
    EXPECT_EQ(missing.symbol("abs"), nullptr);
    EXPECT_EQ(platform::callOr<absFromAMissingLibrary>(missing, "abs", -1, -5), -1);
}
