#include "server/http/HttpServer.h"

#include "server/http/Dispatcher.h"
#include "server/methods/PasswordHelper.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <QElapsedTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace af::server {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

namespace {

// Bodies up to this size are ordinary calls; larger ones may not take the last part of the
// memory budget, so a flood of big uploads never starves the small calls.
constexpr qint64 kSmallBody = 256 * 1024;
// What a connection reads at a time (the head limit is checked by the parser).
constexpr std::size_t kReadBuffer = 64 * 1024;
// After a refusal the rest of the request is read and dropped for a moment, so the client
// gets the answer instead of a reset.
constexpr int kLingerMs = 2000;
constexpr std::size_t kLingerBytes = 16 * 1024 * 1024;

// The database connection of the current thread: set in every thread that runs calls.
thread_local store::Store* tStore = nullptr;

// Starts `n` threads that each open their own database connection and then run `body`
// with it. Returns once every thread has tried: false with *error when any connection
// could not be opened (the threads that did open one are in `body` already; the caller
// ends them).
bool startConnectedThreads(std::vector<std::thread>& threads, int n, const StoreFactory& open,
                           const std::function<void(int, store::Store&)>& body, QString* error) {
    std::mutex m;
    std::condition_variable cv;
    int ready = 0;
    QString firstError;
    for (int i = 0; i < n; ++i) {
        threads.emplace_back([&, body, i] {
            std::unique_ptr<store::Store> s;
            QString err;
            try {
                s = open();
            } catch (const std::exception& e) {
                err = QString::fromUtf8(e.what());
            }
            {
                std::lock_guard<std::mutex> g(m);
                if (!s && firstError.isEmpty())
                    firstError = err.isEmpty() ? QStringLiteral("no connection") : err;
                ++ready;
                // Under the lock: the caller may return (and its locals go) right after.
                cv.notify_all();
            }
            if (!s) return;
            tStore = s.get();
            body(i, *s);
            tStore = nullptr;
        });
    }
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return ready == n; });
    if (firstError.isEmpty()) return true;
    *error = firstError;
    return false;
}

// A fixed set of threads, each with its own database connection, taking jobs in order:
// the work that may take long (password checks, big requests, calls to other servers),
// away from the threads that read requests.
class WorkerPool {
  public:
    using Job = std::function<void(store::Store&)>;

    // `nice`: a lower scheduling priority for these threads, so that their work yields the
    // processor to ordinary calls on a busy machine.
    bool start(int n, const StoreFactory& open, int nice, QString* error) {
        const bool ok = startConnectedThreads(
            threads_, n, open,
            [this, nice](int, store::Store& s) {
                if (nice > 0) ::setpriority(PRIO_PROCESS, pid_t(::gettid()), nice);
                run(s);
            },
            error);
        if (!ok) stop();
        return ok;
    }

    void post(Job job) {
        {
            std::lock_guard<std::mutex> g(m_);
            if (stop_) return;
            queue_.push_back(std::move(job));
        }
        cv_.notify_one();
    }

    void stop() {
        std::deque<Job> dropped;
        {
            std::lock_guard<std::mutex> g(m_);
            stop_ = true;
            dropped.swap(queue_);
        }
        cv_.notify_all();
        for (std::thread& t : threads_)
            if (t.joinable()) t.join();
        threads_.clear();
    }

  private:
    void run(store::Store& s) {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> g(m_);
                cv_.wait(g, [this] { return stop_ || !queue_.empty(); });
                if (stop_) return;
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            job(s);
        }
    }

    std::vector<std::thread> threads_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Job> queue_;
    bool stop_ = false;
};

// What each method's calls took lately (microseconds, a moving average). A method whose
// calls take long runs on the pool, so it does not hold up the other connections of its
// reading thread; a quick one runs where it was read. The table is filled once from the
// registry; only its values change, from any thread.
class CallCosts {
  public:
    using Cost = std::atomic<qint64>;
    explicit CallCosts(const MethodRegistry& registry) {
        for (const MethodDef* d : registry.all())
            costs_.emplace(QStringLiteral("/%1/%2").arg(d->server, d->name).toStdString(),
                           std::make_unique<Cost>(0));
    }
    // Null for anything that is not a method's plain path.
    Cost* find(const QByteArray& target) const {
        const auto it = costs_.find(std::string(target.constData(), std::size_t(target.size())));
        return it == costs_.end() ? nullptr : it->second.get();
    }
    static bool slow(const Cost* c) { return c && c->load(std::memory_order_relaxed) > kInlineUs; }
    static void add(Cost* c, std::chrono::steady_clock::time_point since) {
        if (!c) return;
        const qint64 us = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - since)
                              .count();
        // Races between threads only lose a sample.
        const qint64 old = c->load(std::memory_order_relaxed);
        c->store(old == 0 ? us : old + (us - old) / 8, std::memory_order_relaxed);
    }

  private:
    // Calls that took longer than this on average leave the reading threads.
    static constexpr qint64 kInlineUs = 1000;
    std::unordered_map<std::string, std::unique_ptr<Cost>> costs_;
};

// What a connection can be asked from outside its own handlers.
class Connection : public std::enable_shared_from_this<Connection> {
  public:
    virtual ~Connection() = default;
    // Closes the connection from any thread (a newer caller needs its place).
    virtual void evict() = 0;
};

// Connections waiting for their next request, oldest first: the ones to drop when the
// connection limit is reached.
class IdleList {
  public:
    using Pos = std::list<std::weak_ptr<Connection>>::iterator;
    Pos add(std::weak_ptr<Connection> c) {
        std::lock_guard<std::mutex> g(m_);
        list_.push_back(std::move(c));
        return std::prev(list_.end());
    }
    void remove(Pos p) {
        std::lock_guard<std::mutex> g(m_);
        list_.erase(p);
    }
    // Evicts the oldest idle connection; false when there is none.
    bool evictOldest() {
        std::shared_ptr<Connection> c;
        {
            std::lock_guard<std::mutex> g(m_);
            for (std::size_t tries = list_.size(); tries > 0 && !c; --tries) {
                c = list_.front().lock();
                list_.front().reset();
                // The entry stays until its owner removes it; move it to the back so the
                // next eviction looks at another one.
                list_.splice(list_.end(), list_, list_.begin());
            }
        }
        if (!c) return false;
        c->evict();
        return true;
    }

  private:
    std::mutex m_;
    std::list<std::weak_ptr<Connection>> list_;
};

}  // namespace

struct HttpServer::Impl {
    Impl(StoreFactory f, const MethodRegistry& r, HttpOptions o)
        : openStore(std::move(f)), options(std::move(o)), dispatcher(r, options), costs(r) {}

    StoreFactory openStore;
    HttpOptions options;
    Dispatcher dispatcher;
    CallCosts costs;
    WorkerPool slow;
    WorkerPool passwords;
    IdleList idle;
    std::atomic<qint64> pending{0};
    std::atomic<int> connections{0};
    int maxConnections = 0;
    std::optional<ssl::context> tls;
    // Last: destroyed first, while everything their handlers touch still exists.
    // One event loop per reading thread, each owning its connections (a call's reply is
    // written by the thread that read the request, without waking another); the acceptor
    // has a loop of its own, so new callers are taken in while every reading thread works.
    std::unique_ptr<net::io_context> acceptLoop;
    std::vector<std::unique_ptr<net::io_context>> loops;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> keepLoops;
    std::unique_ptr<std::atomic<int>[]> loopConnections;
    std::unique_ptr<tcp::acceptor> acceptor;
    std::unique_ptr<net::steady_timer> acceptRetry;
    std::thread acceptThread;
    std::vector<std::thread> ioThreads;
    bool running = false;

    bool reserve(qint64 n) {
        const qint64 headroom = n > kSmallBody ? options.maxPending / 8 : 0;
        qint64 cur = pending.load();
        do {
            if (cur + n + headroom > options.maxPending) return false;
        } while (!pending.compare_exchange_weak(cur, cur + n));
        return true;
    }
    void release(qint64 n) { pending.fetch_sub(n); }

    void accept();
    // The loop with the fewest connections.
    int quietestLoop() const {
        int best = 0;
        for (int i = 1; i < int(loops.size()); ++i)
            if (loopConnections[i].load() < loopConnections[best].load()) best = i;
        return best;
    }
    template <class Stream>
    void startSession(tcp::socket socket, int loop);
};

namespace {

// One client connection: requests are read one at a time (head, checks, body), handed to a
// worker, and the reply written before the next request is read.
template <class Derived>
class Session : public Connection {
  public:
    Session(HttpServer::Impl& s, int loop) : s_(s), loop_(loop) {
        ++s_.connections;
        ++s_.loopConnections[loop_];
    }
    ~Session() override {
        setIdle(false);
        release();
        --s_.loopConnections[loop_];
        --s_.connections;
    }

    void evict() override {
        net::post(lowest().get_executor(), [self = shared()] {
            beast::error_code ec;
            self->lowest().socket().shutdown(tcp::socket::shutdown_both, ec);
            self->lowest().socket().close(ec);
        });
    }

  protected:
    Derived& derived() { return static_cast<Derived&>(*this); }
    beast::tcp_stream& lowest() { return beast::get_lowest_layer(derived().stream()); }
    std::shared_ptr<Derived> shared() {
        return std::static_pointer_cast<Derived>(shared_from_this());
    }

    void setIdle(bool on) {
        if (on && !idle_) idlePos_ = s_.idle.add(weak_from_this());
        if (!on && idle_) s_.idle.remove(*idlePos_);
        idle_ = on;
    }
    void release() {
        if (reserved_) s_.release(reserved_);
        reserved_ = 0;
    }

  public:
    void readRequest() {
        parser_.emplace();
        parser_->header_limit(std::uint32_t(s_.options.maxHeader));
        parser_->body_limit(std::uint64_t(s_.options.maxBody));
        // An idle connection keeps only a small buffer.
        if (buffer_.size() == 0) buffer_.shrink_to_fit();
        setIdle(true);
        lowest().expires_after(std::chrono::milliseconds(s_.options.headerTimeoutMs));
        http::async_read_header(derived().stream(), buffer_, *parser_,
                                beast::bind_front_handler(&Session::onHeader, shared()));
    }

  private:
    void onHeader(beast::error_code ec, std::size_t) {
        setIdle(false);
        if (ec == http::error::end_of_stream || ec == net::error::eof ||
            ec == net::error::operation_aborted || ec == net::error::connection_reset ||
            ec == beast::error::timeout)
            return derived().closeNow();
        const bool cbor = cborRequested();
        if (ec == http::error::header_limit)
            return refuse(431, cbor,
                          QStringLiteral("Cabeçalho da requisição maior que o limite de %1 bytes.")
                              .arg(s_.options.maxHeader));
        if (ec == http::error::body_limit) return refuseTooLarge(cbor);
        if (ec) return refuse(400, cbor, QStringLiteral("Requisição HTTP malformada."));

        const auto& req = parser_->get();
        // One plain decimal length, and no transfer coding but chunked: a request whose end
        // two readers could see at different places is refused.
        const auto lengths = req.count(http::field::content_length);
        bool badLength = lengths > 1;
        if (lengths == 1) {
            const beast::string_view v = req[http::field::content_length];
            badLength = v.empty() || v.size() > 18 || !std::all_of(v.begin(), v.end(), [](char c) {
                            return c >= '0' && c <= '9';
                        });
        }
        const auto codings = req.count(http::field::transfer_encoding);
        const bool badCoding =
            codings > 1 ||
            (codings == 1 && !beast::iequals(req[http::field::transfer_encoding], "chunked"));
        if (badLength || badCoding || req.version() < 10 || req.version() > 11)
            return refuse(
                400, cbor,
                QStringLiteral(
                    "Requisição HTTP malformada: Content-Length ou Transfer-Encoding inválido."));

        const qint64 need =
            parser_->chunked() ? s_.options.maxBody : qint64(parser_->content_length().value_or(0));
        if (!s_.reserve(need))
            return refuse(503, cbor,
                          QStringLiteral("Servidor ocupado; tente novamente em instantes."));
        reserved_ = need;

        // The body's deadline is a timer of ours: the stream's own timeout would close the
        // socket, and the peer is owed a 408.
        lowest().expires_never();
        bodyTimer_.emplace(lowest().get_executor());
        bodyTimer_->expires_after(std::chrono::milliseconds(s_.options.bodyTimeoutMs));
        bodyTimer_->async_wait([weak = std::weak_ptr<Derived>(shared())](beast::error_code e) {
            auto self = weak.lock();
            if (e || !self) return;
            self->bodyTimedOut_ = true;
            beast::error_code ignored;
            self->lowest().socket().cancel(ignored);
        });
        if (beast::iequals(req[http::field::expect], "100-continue")) {
            static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
            net::async_write(derived().stream(), net::buffer(kContinue, sizeof kContinue - 1),
                             [self = shared()](beast::error_code e, std::size_t) {
                                 if (e) return self->onBody(e, 0);
                                 self->readBody();
                             });
            return;
        }
        readBody();
    }

    void readBody() {
        if (parser_->is_done()) return onBody({}, 0);
        http::async_read(derived().stream(), buffer_, *parser_,
                         beast::bind_front_handler(&Session::onBody, shared()));
    }

    void onBody(beast::error_code ec, std::size_t) {
        const bool cbor = cborRequested();
        if (bodyTimer_) bodyTimer_->cancel();
        bodyTimer_.reset();
        if (bodyTimedOut_ || ec == beast::error::timeout) {
            bodyTimedOut_ = false;
            release();
            return refuse(408, cbor, QStringLiteral("Tempo esgotado recebendo a requisição."));
        }
        if (ec == http::error::body_limit) return refuseTooLarge(cbor);
        if (ec == net::error::eof || ec == http::error::partial_message ||
            ec == net::error::connection_reset || ec == net::error::operation_aborted)
            return derived().closeNow();
        if (ec) return refuse(400, cbor, QStringLiteral("Requisição HTTP malformada."));

        auto& req = parser_->get();
        HttpRequest r;
        r.verb = QByteArray(req.method_string().data(), qsizetype(req.method_string().size()));
        r.target = QByteArray(req.target().data(), qsizetype(req.target().size()));
        r.contentType = QByteArray(req[http::field::content_type].data(),
                                   qsizetype(req[http::field::content_type].size()));
        r.authorization = QByteArray(req[http::field::authorization].data(),
                                     qsizetype(req[http::field::authorization].size()));
        r.requestId =
            QByteArray(req["X-Request-Id"].data(), qsizetype(req["X-Request-Id"].size())).trimmed();
        r.body = std::move(req.body());
        r.peer = peer();
        if (s_.options.trustedProxies.contains(r.peer)) {
            const beast::string_view fwd = req["X-Forwarded-For"];
            const QString last = QString::fromLatin1(fwd.data(), qsizetype(fwd.size()))
                                     .section(QLatin1Char(','), -1)
                                     .trimmed();
            if (!last.isEmpty()) r.peer = last.left(64);
        }
        keepAlive_ = req.keep_alive();
        parser_.reset();

        // Password checks, big requests, calls that wait on other servers and methods whose
        // calls took long lately go to pools of their own; a quick call runs here, on the
        // thread that read it, without a trip to another thread and back.
        CallCosts::Cost* cost = s_.costs.find(r.target);
        if (Dispatcher::isPasswordWork(r.target))
            return handOff(s_.passwords, std::move(r), nullptr);
        if (qint64(r.body.size()) > kSmallBody || Dispatcher::mayWaitLong(r.target) ||
            CallCosts::slow(cost) || !tStore)
            return handOff(s_.slow, std::move(r), cost);
        const auto started = std::chrono::steady_clock::now();
        HttpReply reply = s_.dispatcher.handle(*tStore, r);
        CallCosts::add(cost, started);
        writeReply(reply, false);
    }

    void handOff(WorkerPool& pool, HttpRequest r, CallCosts::Cost* cost) {
        pool.post([self = shared(), r = std::move(r), cost](store::Store& store) mutable {
            const auto started = std::chrono::steady_clock::now();
            HttpReply reply = self->s_.dispatcher.handle(store, r);
            CallCosts::add(cost, started);
            r.body.clear();
            r.body.shrink_to_fit();
            auto body = std::make_shared<HttpReply>();
            body->status = reply.status;
            body->contentType = std::move(reply.contentType);
            body->body = std::move(reply.body);
            net::post(self->lowest().get_executor(),
                      [self, body] { self->writeReply(*body, false); });
            // `reply` (and the method's result in it) is freed here, on the worker.
        });
    }

    void refuseTooLarge(bool cbor) {
        refuse(
            413, cbor,
            QStringLiteral("Requisição maior que o limite de %1 bytes.").arg(s_.options.maxBody));
    }

    // A refusal of the transport: answered, logged, then the connection is closed.
    void refuse(int status, bool cbor, const QString& message) {
        release();
        HttpReply r = Dispatcher::failure(status, cbor, message);
        r.what = QStringLiteral("request");
        Dispatcher::log(r, 0);
        parser_.reset();
        writeReply(r, true);
    }

    void writeReply(const HttpReply& r, bool close) {
        release();
        res_.emplace();
        res_->version(11);
        res_->result(unsigned(r.status));
        res_->set(http::field::content_type,
                  beast::string_view(r.contentType.constData(), std::size_t(r.contentType.size())));
        res_->body().assign(r.body.constData(), std::size_t(r.body.size()));
        close_ = close || !keepAlive_;
        res_->keep_alive(!close_);
        res_->prepare_payload();
        lowest().expires_after(std::chrono::milliseconds(s_.options.writeTimeoutMs));
        http::async_write(derived().stream(), *res_,
                          beast::bind_front_handler(&Session::onWrite, shared()));
    }

    void onWrite(beast::error_code ec, std::size_t) {
        res_.reset();
        if (ec) return derived().closeNow();
        if (close_) return derived().closeAfterReply();
        readRequest();
    }

    bool cborRequested() const {
        if (!parser_) return false;
        const auto v = parser_->get()[http::field::content_type];
        return v.starts_with("application/cbor");
    }

    QString peer() {
        beast::error_code ec;
        const auto ep = lowest().socket().remote_endpoint(ec);
        if (ec) return QStringLiteral("-");
        auto addr = ep.address();
        if (addr.is_v6() && addr.to_v6().is_v4_mapped()) addr = addr.to_v6().to_v4();
        return QString::fromStdString(addr.to_string());
    }

  protected:
    HttpServer::Impl& s_;
    const int loop_;
    beast::flat_buffer buffer_{kReadBuffer};

  private:
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<http::response<http::string_body>> res_;
    std::optional<net::steady_timer> bodyTimer_;
    bool bodyTimedOut_ = false;
    qint64 reserved_ = 0;
    bool keepAlive_ = true;
    bool close_ = false;
    bool idle_ = false;
    std::optional<IdleList::Pos> idlePos_;
};

class PlainSession : public Session<PlainSession> {
  public:
    PlainSession(tcp::socket&& socket, HttpServer::Impl& s, int loop)
        : Session(s, loop), stream_(std::move(socket)) {}
    beast::tcp_stream& stream() { return stream_; }

    void run() {
        net::dispatch(stream_.get_executor(),
                      beast::bind_front_handler(&PlainSession::readRequest, shared()));
    }

    void closeNow() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.socket().close(ec);
    }

    // Sends FIN, then reads and drops what the client still sends for a moment, so the
    // answer is not lost to a reset.
    void closeAfterReply() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        if (ec) return closeNow();
        stream_.expires_after(std::chrono::milliseconds(kLingerMs));
        drain(0);
    }

  private:
    void drain(std::size_t sofar) {
        auto buf = std::make_shared<std::array<char, 16384>>();
        stream_.async_read_some(net::buffer(*buf),
                                [self = shared(), buf, sofar](beast::error_code ec, std::size_t n) {
                                    if (ec || sofar + n > kLingerBytes) return self->closeNow();
                                    self->drain(sofar + n);
                                });
    }

    beast::tcp_stream stream_;
};

class TlsSession : public Session<TlsSession> {
  public:
    TlsSession(tcp::socket&& socket, ssl::context& ctx, HttpServer::Impl& s, int loop)
        : Session(s, loop), stream_(std::move(socket), ctx) {}
    beast::ssl_stream<beast::tcp_stream>& stream() { return stream_; }

    void run() {
        net::dispatch(stream_.get_executor(), [self = shared()] {
            beast::get_lowest_layer(self->stream_)
                .expires_after(std::chrono::milliseconds(self->s_.options.headerTimeoutMs));
            self->stream_.async_handshake(ssl::stream_base::server, [self](beast::error_code ec) {
                if (ec) return self->closeNow();
                self->readRequest();
            });
        });
    }

    void closeNow() {
        beast::error_code ec;
        beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_both, ec);
        beast::get_lowest_layer(stream_).socket().close(ec);
    }

    void closeAfterReply() {
        beast::get_lowest_layer(stream_).expires_after(std::chrono::milliseconds(kLingerMs));
        stream_.async_shutdown([self = shared()](beast::error_code) { self->closeNow(); });
    }

  private:
    beast::ssl_stream<beast::tcp_stream> stream_;
};

}  // namespace

template <class Stream>
void HttpServer::Impl::startSession(tcp::socket socket, int loop) {
    if constexpr (std::is_same_v<Stream, TlsSession>)
        std::make_shared<TlsSession>(std::move(socket), *tls, *this, loop)->run();
    else
        std::make_shared<PlainSession>(std::move(socket), *this, loop)->run();
}

void HttpServer::Impl::accept() {
    const int loop = quietestLoop();
    acceptor->async_accept(*loops[size_t(loop)],
                           [this, loop](beast::error_code ec, tcp::socket socket) {
                               if (ec == net::error::operation_aborted || !acceptor->is_open())
                                   return;
                               if (ec) {
                                   // Out of descriptors: make room and try again shortly, instead
                                   // of spinning.
                                   idle.evictOldest();
                                   acceptRetry->expires_after(std::chrono::milliseconds(50));
                                   acceptRetry->async_wait([this](beast::error_code e) {
                                       if (!e) accept();
                                   });
                                   return;
                               }
                               if (connections.load() >= maxConnections && !idle.evictOldest()) {
                                   // Full of connections that are all busy: this caller is turned
                                   // away.
                                   beast::error_code ignored;
                                   socket.close(ignored);
                               } else {
                                   socket.set_option(tcp::no_delay(true), ec);
                                   if (tls)
                                       startSession<TlsSession>(std::move(socket), loop);
                                   else
                                       startSession<PlainSession>(std::move(socket), loop);
                               }
                               accept();
                           });
}

HttpServer::HttpServer(StoreFactory openStore, const MethodRegistry& registry, HttpOptions options)
    : d_(std::make_unique<Impl>(std::move(openStore), registry, std::move(options))) {}

HttpServer::~HttpServer() {
    stop();
}

quint16 HttpServer::start(const QString& address, quint16 port, QString* error) {
    Impl& d = *d_;
    // As many connections as descriptors allow, keeping some for the database and files.
    rlimit rl{};
    if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &rl);
        ::getrlimit(RLIMIT_NOFILE, &rl);
    }
    const int byDescriptors =
        int(std::min<rlim_t>(rl.rlim_cur, 1 << 20)) - 64 -
        2 * (d.options.workers + d.options.slowWorkers + d.options.authWorkers);
    d.maxConnections = d.options.maxConnections > 0
                           ? std::min(d.options.maxConnections, byDescriptors)
                           : byDescriptors;
    if (d.maxConnections < 1) d.maxConnections = 1;

    if (!d.options.certFile.isEmpty() || !d.options.keyFile.isEmpty()) {
        try {
            d.tls.emplace(ssl::context::tls_server);
            d.tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                               ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                               ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
            d.tls->use_certificate_chain_file(d.options.certFile.toStdString());
            d.tls->use_private_key_file(d.options.keyFile.toStdString(), ssl::context::pem);
        } catch (const std::exception& e) {
            *error = QStringLiteral("TLS: %1").arg(QString::fromUtf8(e.what()));
            d.tls.reset();
            return 0;
        }
    }

    const int workers = std::max(1, d.options.workers);
    if (!d.slow.start(std::max(1, d.options.slowWorkers), d.openStore, 0, error)) return 0;
    if (!d.passwords.start(std::max(1, d.options.authWorkers), d.openStore, kPasswordNice, error)) {
        d.slow.stop();
        return 0;
    }

    d.acceptLoop = std::make_unique<net::io_context>(1);
    d.loopConnections = std::make_unique<std::atomic<int>[]>(size_t(workers));
    for (int i = 0; i < workers; ++i) {
        d.loops.push_back(std::make_unique<net::io_context>(1));
        d.keepLoops.push_back(net::make_work_guard(*d.loops.back()));
        d.loopConnections[i] = 0;
    }
    beast::error_code ec;
    const auto addr = net::ip::make_address(address.toStdString(), ec);
    if (ec) {
        *error = QStringLiteral("bad address %1").arg(address);
        stop();
        return 0;
    }
    d.acceptor = std::make_unique<tcp::acceptor>(*d.acceptLoop);
    const tcp::endpoint ep(addr, port);
    d.acceptor->open(ep.protocol(), ec);
    if (!ec) d.acceptor->set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) d.acceptor->bind(ep, ec);
    if (!ec) d.acceptor->listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        *error = QString::fromStdString(ec.message());
        stop();
        return 0;
    }
    d.acceptRetry = std::make_unique<net::steady_timer>(*d.acceptLoop);
    const quint16 bound = d.acceptor->local_endpoint().port();
    // The threads that read requests and run ordinary calls, each with its connection.
    if (!startConnectedThreads(
            d.ioThreads, workers, d.openStore,
            [&d](int i, store::Store&) { d.loops[size_t(i)]->run(); }, error)) {
        stop();
        return 0;
    }
    d.accept();
    d.acceptThread = std::thread([&d] { d.acceptLoop->run(); });
    d.running = true;
    return bound;
}

void HttpServer::stop() {
    Impl& d = *d_;
    if (d.acceptLoop) d.acceptLoop->stop();
    if (d.acceptThread.joinable()) d.acceptThread.join();
    for (auto& loop : d.loops) loop->stop();
    for (std::thread& t : d.ioThreads)
        if (t.joinable()) t.join();
    d.ioThreads.clear();
    d.slow.stop();
    d.passwords.stop();
    d.acceptRetry.reset();
    d.acceptor.reset();
    // Connections still owned by a loop go with it, while the rest of Impl is there.
    d.keepLoops.clear();
    d.loops.clear();
    d.acceptLoop.reset();
    d.running = false;
}

}  // namespace af::server
