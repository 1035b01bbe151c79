// REST fuzz target: every input is one request to the server's router, as the network layer
// hands it over after reading it. The input's lines are the request line ("POST
// /v1/path?query"), the caller ("a" and "b" are signed-in users, "admin" an administrator, "-"
// nobody, anything else the bearer text itself), the content type, then the body. Every request
// must be answered exactly once with the JSON envelope, never with an internal error, and the
// database must stay sound. Uploads are checked first and their body goes to a file, as the
// network layer does.
#include "crypto.h"
#include "errors.h"
#include "jwt.h"
#include "router.h"
#include "services.h"

#include <google/protobuf/stubs/logging.h>

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

using namespace wexa::server;

namespace
{

void check(bool condition, const HttpRequest &request, const std::string &what)
{
    if (condition)
        return;
    std::fprintf(stderr, "%s %s: %s\n", request.method.c_str(), request.path.c_str(), what.c_str());
    std::abort();
}

// The I/O thread stand-in: completions of password hashing run here, on the fuzzer's thread.
struct Completions {
    void post(WorkerPool::Task task)
    {
        std::lock_guard lock(mutex);
        tasks.push_back(std::move(task));
    }
    bool runOne()
    {
        WorkerPool::Task task;
        {
            std::lock_guard lock(mutex);
            if (tasks.empty())
                return false;
            task = std::move(tasks.front());
            tasks.pop_front();
        }
        task();
        return true;
    }
    std::mutex mutex;
    std::deque<WorkerPool::Task> tasks;
};

struct World {
    World()
    {
        Config config;
        config.dev = true;
        config.hashThreads = 1;
        const auto media = std::filesystem::temp_directory_path() /
                           ("wexa-fuzz-rest-media-" + std::to_string(::getpid()));
        std::filesystem::create_directories(media);
        context.reset(new ServerContext{config, Database::open(":memory:"), Clock(),
                                        std::string(40, 'k'), media.string()});
        services = std::make_unique<Services>(*context);
        services->workers.setPoster(
            [this](WorkerPool::Task task) { completions.post(std::move(task)); });
        addAllRoutes(*services);
        auto &db = context->db;
        db.exec(
            "INSERT INTO users(id, wexa_no, phone, password_hash, role, created_at) VALUES"
            "('ua', 1, '13900000001', 'x', 'user', 0), ('ub', 2, '13900000002', 'x', 'user', 0),"
            "('uz', 3, '13900000003', 'x', 'admin', 0)");
        db.exec("INSERT INTO sessions(id, user_id, device_id, platform, name, app_version, "
                "created_at, last_used_at) VALUES('sa', 'ua', 'd', '', '', '', 0, 0), "
                "('sb', 'ub', 'd', '', '', '', 0, 0), ('sz', 'uz', 'd', '', '', '', 0, 0)");
        db.exec("INSERT INTO conversations(id, type, direct_key, created_at) VALUES"
                "('cd', 'direct', 'ua:ub', 0), ('cg', 'group', NULL, 0)");
        db.exec("INSERT INTO members(conversation_id, user_id, joined_at) VALUES"
                "('cd', 'ua', 0), ('cd', 'ub', 0), ('cg', 'ua', 0), ('cg', 'ub', 0)");
        tokenA = token("ua", "sa");
        tokenB = token("ub", "sb");
        tokenAdmin = token("uz", "sz");
    }

    ~World()
    {
        services->workers.stop();
        std::filesystem::remove_all(context->mediaDir);
    }

    std::string uploadPath() const { return context->mediaDir + "/incoming-upload"; }

    std::string token(const std::string &user, const std::string &session) const
    {
        const auto now = context->clock.nowMs() / 1000;
        const Json claims{{"sub", user},  {"sid", session}, {"did", "d"},
                          {"wexa_no", 1}, {"iat", now},     {"exp", now + 24 * 3600}};
        return jwt::sign(claims, context->tokenSecret);
    }

    // False once a request signed a caller out (logout, revoked sessions, deleted account).
    bool callersValid() const
    {
        try {
            for (const auto *t : {&tokenA, &tokenB, &tokenAdmin})
                services->auth.authenticate(*t);
            return true;
        } catch (const ApiError &) {
            return false;
        }
    }

    std::unique_ptr<ServerContext> context;
    std::unique_ptr<Services> services;
    Completions completions;
    std::string tokenA, tokenB, tokenAdmin;
};

std::string_view line(std::string_view &rest)
{
    const auto end = rest.find('\n');
    const auto out = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return out;
}

HttpRequest requestOf(std::string_view input, const World &world)
{
    HttpRequest request;
    const auto first = line(input);
    const auto space = first.find(' ');
    request.method = std::string(first.substr(0, space));
    const auto target =
        space == std::string_view::npos ? std::string_view() : first.substr(space + 1);
    const auto question = target.find('?');
    request.path = std::string(target.substr(0, question));
    if (question != std::string_view::npos)
        request.query = parseQuery(target.substr(question + 1));
    const auto caller = line(input);
    if (caller == "a")
        request.bearer = world.tokenA;
    else if (caller == "b")
        request.bearer = world.tokenB;
    else if (caller == "admin")
        request.bearer = world.tokenAdmin;
    else if (caller != "-")
        request.bearer = std::string(caller);
    request.contentType = std::string(line(input));
    request.remoteAddress = "127.0.0.1";
    request.body = std::string(input);
    return request;
}

void checkAnswer(const HttpRequest &request, const HttpResponse &response)
{
    if (!response.filePath.empty() || response.contentType != "application/json")
        return;
    const auto body = Json::parse(response.body, nullptr, false);
    check(body.is_object() && body.contains("code") && body["code"].is_number_integer() &&
              body.contains("msg") && body.contains("data"),
          request, "answer is not the envelope: " + response.body);
    check(body["code"] != code::internal, request, "internal error: " + response.body);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool initialised = [] {
        // Invalid UTF-8 in string fields is the fuzzer's daily bread, not news.
        google::protobuf::SetLogHandler(nullptr);
        crypto::init();
        return true;
    }();
    (void)initialised;
    static auto world = std::make_unique<World>();
    static unsigned runs = 0;
    // A fresh server now and then keeps the database small over millions of runs.
    if (++runs % 2048 == 0 || !world->callersValid()) {
        world.reset();
        world = std::make_unique<World>();
    }

    HttpRequest request =
        requestOf(std::string_view(reinterpret_cast<const char *>(data), size), *world);
    const HttpRequest copy = request;
    int replies = 0;
    const Reply reply = [&](HttpResponse response) {
        ++replies;
        checkAnswer(copy, response);
    };
    // As the network layer does: an upload is checked before its body is read, which then goes
    // to a file.
    std::optional<std::uint64_t> uploadLimit;
    try {
        uploadLimit = world->services->media.uploadLimit(request);
    } catch (const ApiError &e) {
        reply(envelope(e.code, e.what(), nullptr));
    }
    if (replies == 0) {
        if (uploadLimit) {
            request.uploadPath = world->uploadPath();
            std::ofstream(request.uploadPath, std::ios::binary) << request.body;
            request.uploadSize = request.body.size();
            request.body.clear();
        }
        world->services->router.handle(request, reply);
    }
    // Password hashing answers later, from the worker through the completion queue.
    for (int waited = 0; replies == 0 && waited < 2000; ++waited) {
        if (!world->completions.runOne())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    check(replies == 1, copy, "answered " + std::to_string(replies) + " times");

    if (runs % 256 == 0) {
        auto integrity = world->context->db.prepare("PRAGMA integrity_check");
        check(integrity.executeStep() && integrity.getColumn(0).getString() == "ok", copy,
              "database damaged");
    }
    return 0;
}
