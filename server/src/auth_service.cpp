/*
 * Handles accounts, phone codes, sign-in and the token sessions that follow. Registration, login
 * and both password changes validate on the calling thread, hash through offload, then finish with
 * database work and the reply. Both registration and login end in openSession, which replaces the
 * device's session and has issueTokens add the token pair; refresh later trades that pair for a
 * new one within the same session. Failures travel as ApiError throws, so state that must outlive
 * a failure is written before the throw and outside a transaction. The in-flight password counts
 * live in memory without a lock, so begin and end must run on one thread.
 */
#include "auth_service.h"

#include "crypto.h"
#include "errors.h"
#include "jwt.h"
#include "router.h"
#include "validate.h"
#include "worker_pool.h"

#include <memory>

namespace wexa::server
{

// The two sign-in limiters count per minute and the code limiter per hour. The dummy hash is made
// once here, on the constructing thread, and login checks against it when there is no usable
// account.
AuthService::AuthService(ServerContext &ctx, WorkerPool &workers)
    : _ctx(ctx), _workers(workers),
      _signInByAddress(ctx.config.signInPerAddress, std::chrono::minutes(1)),
      _signInByAccount(ctx.config.signInPerAccount, std::chrono::minutes(1)),
      _codesByAddress(ctx.config.codesPerAddress, std::chrono::hours(1))
{
    // Unknown accounts cost one hash too, so timing does not tell which accounts exist.
    _dummyHash = crypto::hashPassword(crypto::randomHex(16));
}

template <typename T>
void AuthService::offload(std::function<T()> work, std::function<HttpResponse(T)> finish,
                          Reply reply)
{
    // Job and done are separate closures, so they share the result through a pointer: the job
    // fills it, done moves it out. T must be default constructible because the slot exists before
    // the work has run.
    auto result = std::make_shared<T>();
    auto job = [result, work = std::move(work)] { *result = work(); };
    auto done = [result, finish = std::move(finish), reply = std::move(reply)] {
        // Finish callbacks report failure by throwing, so they run inside answerOf and the reply
        // is given what comes out of it.
        reply(answerOf([&] { return finish(std::move(*result)); }));
    };
    // A refusal throws in the caller, before either closure runs. Whoever reserved something for
    // the finish step must therefore release it in its own catch, as login and changePassword do.
    if (!_workers.submit(std::move(job), std::move(done)))
        throw ApiError(code::tooManyRequests, "the server is busy; try again shortly");
}

void AuthService::limitAddress(RateLimiter &limiter, const std::string &address)
{
    if (!limiter.allow(address))
        throw ApiError(code::tooManyRequests, "too many requests; try again later");
}

void AuthService::beginPasswordCheck(const UserRow &user)
{
    // Checks in flight count as failures-to-be, so parallel guesses cannot pass the lockout.
    auto &inFlight = _checking[user.id];
    // Stored failures and running checks share one budget. With 3 failures stored and 2 checks
    // running, 3 + 2 reaches 5 and a third parallel check is refused, although no lock has been
    // written yet.
    if (user.failedLogins + inFlight >= maxFailedLogins) {
        // The lookup above creates an entry when there was none; a refusal takes it out again so
        // that the map holds just users with checks running. The reference is dead after the
        // erase.
        if (inFlight == 0)
            _checking.erase(user.id);
        throw ApiError(code::tooManyRequests, "too many sign-in attempts; try again later");
    }
    ++inFlight;
}

// Pairs with one successful beginPasswordCheck. An extra call for a user without an entry does
// nothing, but one made while another check runs would free that check's place and loosen the
// lockout.
void AuthService::endPasswordCheck(const std::string &userId)
{
    const auto it = _checking.find(userId);
    if (it != _checking.end() && --it->second <= 0)
        _checking.erase(it);
}

// The increment and the read of the new count are one statement, so parallel failures, even from
// other nodes, each see their own number. A missing row counts as 0 and ends as a plain wrong
// password. Call it outside a transaction, since it leaves by throwing and the count must stay.
void AuthService::failPassword(const std::string &userId)
{
    auto q = _ctx.db.prepare(
        "UPDATE users SET failed_logins=failed_logins+1 WHERE id=? RETURNING failed_logins");
    q.bind(1, userId);
    const int failed = q.executeStep() ? q.getColumn(0).getInt() : 0;
    q.reset();
    if (failed >= maxFailedLogins) {
        // The fifth failure writes the lock and sets the counter back to 0. Without that reset the
        // first check after the ten minutes would be refused by beginPasswordCheck, as 5 stored
        // failures already fill the budget.
        auto lock = _ctx.db.prepare("UPDATE users SET failed_logins=0, locked_until=? WHERE id=?");
        lock.bind(1, _ctx.clock.nowMs() + lockMs);
        lock.bind(2, userId);
        lock.exec();
        throw ApiError(code::accountLocked, "too many failed sign-ins; try again later");
    }
    throw ApiError(code::badCredentials, "wrong account or password");
}

// The signature and expiry come first and need no database. The query then ties the token to a
// live session and account, so a revoked session or frozen account stops working on its next
// request even though the token has time left. Role and device come from the database, not from
// the claims.
AuthUser AuthService::authenticate(const std::string &bearer)
{
    const auto claims = jwt::verify(bearer, _ctx.tokenSecret, _ctx.clock.nowMs());
    if (!claims || !(*claims)["sub"].is_string() || !(*claims)["sid"].is_string())
        throw ApiError(code::badToken, "invalid or expired token");
    // Cached: every request with a token asks.
    auto q = _ctx.db.cached(
        "SELECT u.wexa_no, u.role, s.device_id FROM sessions s JOIN users u ON u.id = s.user_id "
        "WHERE s.id=? AND s.user_id=? AND s.revoked=0 AND u.status=0 AND u.deleted=0");
    const auto sessionId = (*claims)["sid"].get<std::string>();
    const auto userId = (*claims)["sub"].get<std::string>();
    q.bind(1, sessionId);
    q.bind(2, userId);
    if (!q.executeStep())
        throw ApiError(code::badToken, "invalid or expired token");
    AuthUser user;
    user.userId = userId;
    user.sessionId = sessionId;
    user.wexaNo = q.getColumn(0).getInt64();
    user.role = q.getColumn(1).getString();
    user.deviceId = q.getColumn(2).getString();
    return user;
}

// Purpose and phone are part of the keyed input, so a code issued for registering does not match
// for a reset, nor for another number. sendCode and verifyCode must both build it here; a changed
// layout voids the codes already stored.
std::string AuthService::codeMac(const std::string &phone, const std::string &purpose,
                                 const std::string &code) const
{
    return crypto::toHex(
        crypto::hmacSha256(_ctx.tokenSecret, "sms|" + purpose + "|" + phone + "|" + code));
}

Json AuthService::sendCode(const Json &body, const std::string &purpose, const std::string &address)
{
    // Every request counts, whatever its outcome, so probing numbers costs the same.
    limitAddress(_codesByAddress, address);
    const auto phone = textField(body, "phone", 32);
    if (!isPhone(phone))
        throw ApiError(code::badFormat, "invalid phone number");
    // Outside development mode the request ends here, before a code is made or a row is written.
    if (!_ctx.config.dev)
        throw ApiError(code::smsUnavailable, "no SMS gateway is configured");

    const auto now = _ctx.clock.nowMs();
    auto last = _ctx.db.prepare("SELECT sent_at FROM sms_codes WHERE phone=? AND purpose=?");
    last.bind(1, phone);
    last.bind(2, purpose);
    // The limit is per phone and purpose: 59,999 ms after the last code is too soon, 60,000 ms is
    // accepted. verifyCode leaves sent_at alone, so using a code does not shorten the wait.
    if (last.executeStep() && now - last.getColumn(0).getInt64() < codeResendMs)
        throw ApiError(code::codeTooSoon, "code requested too often");
    auto today = _ctx.db.prepare("SELECT COUNT(*) FROM sms_log WHERE phone=? AND sent_at>=?");
    today.bind(1, phone);
    // Rounds the time down to a whole day of 86,400,000 ms, so the daily count restarts at
    // midnight UTC and is not a sliding 24 hours. For example, 100,000,000 becomes 86,400,000. The
    // count spans both purposes, as sms_log has no purpose column in its insert.
    today.bind(2, static_cast<std::int64_t>(now - now % (24 * 3600 * 1000)));
    today.executeStep();
    if (today.getColumn(0).getInt() >= codesPerDay)
        throw ApiError(code::codeDailyLimit, "daily code limit reached");

    // Registered or not, the number gets a code: whether it has an account shows only to
    // whoever holds the code.
    const auto code = crypto::randomDigits(6);
    // The code and its log row are stored together; otherwise a code could exist that the daily
    // limit never counted.
    Transaction tx(_ctx.db);
    // There is one row per phone and purpose. A new code overwrites the old one, which stops
    // working at once, and the attempts start again at 0.
    auto store = _ctx.db.prepare(
        "INSERT INTO sms_codes(phone, purpose, code_mac, sent_at, expires_at, attempts) "
        "VALUES(?, ?, ?, ?, ?, 0) ON CONFLICT(phone, purpose) DO UPDATE SET "
        "code_mac=excluded.code_mac, sent_at=excluded.sent_at, expires_at=excluded.expires_at, "
        "attempts=0");
    store.bind(1, phone);
    store.bind(2, purpose);
    store.bind(3, codeMac(phone, purpose, code));
    store.bind(4, now);
    store.bind(5, now + codeTtlMs);
    store.exec();
    auto log = _ctx.db.prepare("INSERT INTO sms_log(phone, sent_at) VALUES(?, ?)");
    log.bind(1, phone);
    log.bind(2, now);
    log.exec();
    tx.commit();
    // Development mode only (checked above): no gateway, so the code travels in the answer.
    return Json{{"dev_code", code}, {"expires_in", codeTtlMs / 1000}};
}

// Unknown, expired, exhausted and wrong codes all give the same error, chosen by the caller
// through failure. On success the code is spent before the method returns, so callers validate the
// other fields first to avoid wasting it on a bad request.
void AuthService::verifyCode(const std::string &phone, const std::string &purpose,
                             const std::string &code, int failure)
{
    auto q = _ctx.db.prepare(
        "SELECT code_mac, expires_at, attempts FROM sms_codes WHERE phone=? AND purpose=?");
    q.bind(1, phone);
    q.bind(2, purpose);
    if (!q.executeStep())
        throw ApiError(failure, "wrong or expired code");
    const auto mac = q.getColumn(0).getString();
    // Five misses exhaust a code: after the fifth, attempts is 5 and even the right digits are
    // refused.
    const bool live =
        q.getColumn(1).getInt64() > _ctx.clock.nowMs() && q.getColumn(2).getInt() < codeAttempts;
    q.reset();
    if (live && crypto::equalConstantTime(mac, codeMac(phone, purpose, code))) {
        // Used once; the send time stays so the resend limit still holds.
        auto used = _ctx.db.prepare(
            "UPDATE sms_codes SET expires_at=0, attempts=? WHERE phone=? AND purpose=?");
        // Either change alone would kill the code: expires_at 0 lies in the past and attempts
        // stands at the limit.
        used.bind(1, codeAttempts);
        used.bind(2, phone);
        used.bind(3, purpose);
        used.exec();
        return;
    }
    // The miss is stored before the throw and outside a transaction, so that guesses really use up
    // the attempts.
    auto miss =
        _ctx.db.prepare("UPDATE sms_codes SET attempts=attempts+1 WHERE phone=? AND purpose=?");
    miss.bind(1, phone);
    miss.bind(2, purpose);
    miss.exec();
    throw ApiError(failure, "wrong or expired code");
}

// The id is mandatory because openSession uses it to replace a device's session and to count
// devices. The other fields are descriptive and become empty when absent.
AuthService::Device AuthService::readDevice(const Json &body)
{
    const auto it = body.find("device");
    if (it == body.end() || !it->is_object())
        throw ApiError(code::badRequest, "invalid field: device");
    Device d;
    d.id = textField(*it, "device_id", 128);
    if (d.id.empty())
        throw ApiError(code::badRequest, "invalid field: device_id");
    d.platform = optTextField(*it, "platform", 32).value_or("");
    d.name = optTextField(*it, "name", 64).value_or("");
    d.appVersion = optTextField(*it, "app_version", 32).value_or("");
    return d;
}

// Applies to new passwords only; login and the old password take up to 1024 bytes instead. Length
// is what utf8Length reports, not bytes: 8 and 64 pass, 7 and 65 do not, and text for which it
// gives no length is refused.
std::string AuthService::checkPassword(const Json &body, const char *key)
{
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string())
        throw ApiError(code::badFormat, "password must be 8 to 64 characters");
    const auto &password = it->get_ref<const std::string &>();
    const auto length = utf8Length(password);
    if (!length || *length < 8 || *length > 64)
        throw ApiError(code::badFormat, "password must be 8 to 64 characters");
    return password;
}

std::int64_t AuthService::nextWexaNo()
{
    // The qualified name is needed: inside the class the plain name finds this member, which takes
    // no argument.
    return wexa::server::nextWexaNo(_ctx.db);
}

// All fields are checked before the code is spent, and the phone is looked up before a hash is
// paid for. The insert happens in the finish step, where the state may have moved on, so the
// lookup is repeated there.
void AuthService::registerUser(const Json &body, const std::string &address, Reply reply)
{
    limitAddress(_signInByAddress, address);
    const auto phone = textField(body, "account", 32);
    if (!isPhone(phone))
        throw ApiError(code::badFormat, "the account must be an 11-digit phone number");
    const auto password = checkPassword(body, "password");
    const auto code = textField(body, "code", 16);
    const auto device = readDevice(body);
    // The code first: only its holder learns that the number is taken.
    verifyCode(phone, "register", code, code::badRegisterCode);
    if (userByPhone(_ctx.db, phone))
        throw ApiError(code::phoneRegistered, "phone number already registered");

    offload<std::string>(
        [password] { return crypto::hashPassword(password); },
        [this, phone, device](std::string hash) {
            UserRow user;
            user.id = "u" + crypto::randomHex(12);
            user.phone = phone;
            user.role = "user";
            Transaction tx(_ctx.db);
            if (userByPhone(_ctx.db, phone)) // registered while this one hashed
                throw ApiError(code::phoneRegistered, "phone number already registered");
            // Another node may take the same next number (or this phone) at the same time;
            // the unique keys decide, and the loser draws again.
            bool stored = false;
            for (int attempt = 1; !stored; ++attempt) {
                // A constraint error does not say which key clashed. If the phone now has an
                // account, drawing another number cannot help, so the loop stops here.
                if (attempt > 1 && userByPhone(_ctx.db, phone))
                    throw ApiError(code::phoneRegistered, "phone number already registered");
                user.wexaNo = nextWexaNo();
                // The savepoint limits a refused insert to itself, so the surrounding transaction
                // stays usable for the next attempt.
                Savepoint part(_ctx.db);
                auto q = _ctx.db.prepare(
                    "INSERT INTO users(id, wexa_no, phone, password_hash, created_at) "
                    "VALUES(?, ?, ?, ?, ?)");
                q.bind(1, user.id);
                q.bind(2, user.wexaNo);
                q.bind(3, phone);
                q.bind(4, hash);
                q.bind(5, _ctx.clock.nowMs());
                try {
                    q.exec();
                    part.release();
                    stored = true;
                } catch (const ConstraintError &) {
                    // Four clashes are retried with a fresh number; the fifth is passed on, which
                    // keeps the loop finite.
                    if (attempt == 5)
                        throw;
                } // a refused row is rolled back with its savepoint
            }
            // The account is committed first because openSession begins a transaction of its own.
            tx.commit();
            return ok(openSession(user, device));
        },
        std::move(reply));
}

// Checks go from cheap to costly: address limit, format, account limit, lock, and only then the
// hash. The result is judged in the finish step against a freshly read row.
void AuthService::login(const Json &body, const std::string &address, Reply reply)
{
    limitAddress(_signInByAddress, address);
    const auto account = textField(body, "account", 32);
    const auto passwordIt = body.find("password");
    // The cap counts bytes and bounds the text handed to the hash. The 8 to 64 rule is left out,
    // so a short password simply fails as a wrong one.
    if (passwordIt == body.end() || !passwordIt->is_string() ||
        passwordIt->get_ref<const std::string &>().size() > 1024)
        throw ApiError(code::badFormat, "invalid password");
    const auto password = passwordIt->get<std::string>();
    const auto device = readDevice(body);

    std::optional<UserRow> user;
    if (isPhone(account))
        user = userByPhone(_ctx.db, account);
    else if (isDigits(account) && account.size() <= 15)
        user = userByWexaNo(_ctx.db, std::stoll(account));
    // The key is the user id when the account exists, so signing in by phone and by number draws
    // on one allowance. Unknown accounts are limited by the text as typed.
    if (!_signInByAccount.allow(user ? user->id : account))
        throw ApiError(code::tooManyRequests, "too many sign-ins for this account; try later");
    if (!user || user->deleted) {
        offload<bool>([this, password] { return crypto::verifyPassword(_dummyHash, password); },
                      [](bool) -> HttpResponse {
                          throw ApiError(code::badCredentials, "wrong account or password");
                      },
                      std::move(reply));
        return;
    }
    // Saves the hash for an account already locked. The finish step tests again because a parallel
    // failure may set the lock meanwhile.
    if (user->lockedUntil > _ctx.clock.nowMs())
        throw ApiError(code::accountLocked, "too many failed sign-ins; try again later");
    beginPasswordCheck(*user);
    try {
        offload<bool>([hash = user->passwordHash,
                       password] { return crypto::verifyPassword(hash, password); },
                      [this, userId = user->id, device](bool match) {
                          // Comes first because nearly everything below may throw; a count left
                          // raised would block the account until restart.
                          endPasswordCheck(userId);
                          // The account as it is now: it may have changed while the hash ran.
                          const auto fresh = userById(_ctx.db, userId);
                          if (!fresh || fresh->deleted)
                              throw ApiError(code::badCredentials, "wrong account or password");
                          if (fresh->lockedUntil > _ctx.clock.nowMs())
                              throw ApiError(code::accountLocked,
                                             "too many failed sign-ins; try again later");
                          // failPassword does not return, so the code below runs only for a
                          // matching password.
                          if (!match)
                              failPassword(userId);
                          if (fresh->failedLogins != 0) {
                              auto q =
                                  _ctx.db.prepare("UPDATE users SET failed_logins=0 WHERE id=?");
                              q.bind(1, userId);
                              q.exec();
                          }
                          // Tested after the password, so only someone who knows it learns that
                          // the account is frozen.
                          if (fresh->status != 0)
                              throw ApiError(code::badRefresh, "the account is frozen");
                          return ok(openSession(*fresh, device));
                      },
                      std::move(reply));
    } catch (...) {
        // The catch covers a refused submit. The finish step will not run then, so the place taken
        // by beginPasswordCheck is given back here.
        endPasswordCheck(user->id);
        throw;
    }
}

// Enforces the device limit, then replaces the session and issues tokens in one transaction. A
// failure in between leaves the device's earlier session as it was.
Json AuthService::openSession(const UserRow &user, const Device &device)
{
    const auto now = _ctx.clock.nowMs();
    const auto activeSince = now - _ctx.config.refreshTtlSeconds * 1000;
    // Counts other devices only, so a known device can sign in again at the limit: 9 others plus
    // this one makes 10 and passes, 10 others are refused. Sessions unused for a whole refresh
    // lifetime no longer count; refreshOnce moves last_used_at forward.
    auto count =
        _ctx.db.prepare("SELECT COUNT(DISTINCT device_id) FROM sessions "
                        "WHERE user_id=? AND revoked=0 AND last_used_at>? AND device_id<>?");
    count.bind(1, user.id);
    count.bind(2, activeSince);
    count.bind(3, device.id);
    count.executeStep();
    if (count.getColumn(0).getInt() >= maxDevices)
        throw ApiError(code::tooManyDevices, "too many devices");
    count.reset();

    const auto sessionId = "s" + crypto::randomHex(12);
    Transaction tx(_ctx.db);
    // One session per device: signing in again replaces the device's earlier session.
    auto old = _ctx.db.prepare(
        "UPDATE sessions SET revoked=1 WHERE user_id=? AND device_id=? AND revoked=0");
    old.bind(1, user.id);
    old.bind(2, device.id);
    const bool replaced = old.exec() > 0;
    auto q = _ctx.db.prepare(
        "INSERT INTO sessions(id, user_id, device_id, platform, name, app_version, created_at, "
        "last_used_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
    q.bind(1, sessionId);
    q.bind(2, user.id);
    q.bind(3, device.id);
    q.bind(4, device.platform);
    q.bind(5, device.name);
    q.bind(6, device.appVersion);
    q.bind(7, now);
    q.bind(8, now);
    q.exec();
    Json data = issueTokens(user, sessionId, device.id);
    tx.commit();
    // The replaced session's channels close now, not at their next reconnect.
    if (replaced && onSessionsRevoked)
        onSessionsRevoked(user.id);
    data["user"] = userJson(user, true);
    return data;
}

// Call it inside the caller's transaction, once the session row exists. Token claims are in
// seconds while the table holds milliseconds: at 1,700,000,000,500 ms, iat is 1,700,000,000. Only
// the hash of the refresh token is stored, so the returned value is the one chance to hand it out.
Json AuthService::issueTokens(const UserRow &user, const std::string &sessionId,
                              const std::string &deviceId)
{
    const auto now = _ctx.clock.nowMs();
    const Json claims{{"sub", user.id},    {"sid", sessionId},
                      {"did", deviceId},   {"wexa_no", user.wexaNo},
                      {"iat", now / 1000}, {"exp", now / 1000 + _ctx.config.accessTtlSeconds}};
    const auto refresh = crypto::randomHex(32);
    auto q = _ctx.db.prepare(
        "INSERT INTO refresh_tokens(token_hash, session_id, expires_at) VALUES(?, ?, ?)");
    q.bind(1, crypto::sha256Hex(refresh));
    q.bind(2, sessionId);
    q.bind(3, now + _ctx.config.refreshTtlSeconds * 1000);
    q.exec();
    return Json{{"access", jwt::sign(claims, _ctx.tokenSecret)},
                {"refresh", refresh},
                {"expires_in", _ctx.config.accessTtlSeconds}};
}

Json AuthService::refresh(const Json &body)
{
    if (auto answer = refreshOnce(body))
        return *answer;
    // Lost the exchange to a request at the same time: answer as for a resend of the token.
    if (auto answer = refreshOnce(body))
        return *answer;
    throw ApiError(code::badRefresh, "invalid refresh token");
}

// Exchanges an unused token for a new pair. A used one gets the earlier answer again within the
// grace period, or else ends its session. An empty result means the claim was lost; the second
// call from refresh then finds the token used and takes that other path.
std::optional<Json> AuthService::refreshOnce(const Json &body)
{
    const auto token = textField(body, "refresh", 256);
    auto q = _ctx.db.prepare(
        "SELECT r.session_id, r.expires_at, r.used, s.revoked, s.user_id, s.device_id, "
        "r.rotated_at, r.successor_hash, r.sealed_successor "
        "FROM refresh_tokens r JOIN sessions s ON s.id = r.session_id WHERE r.token_hash=?");
    q.bind(1, crypto::sha256Hex(token));
    if (!q.executeStep())
        throw ApiError(code::badRefresh, "invalid refresh token");
    const auto sessionId = q.getColumn(0).getString();
    const auto expiresAt = q.getColumn(1).getInt64();
    const bool used = q.getColumn(2).getInt() != 0;
    const bool revoked = q.getColumn(3).getInt() != 0;
    const auto userId = q.getColumn(4).getString();
    const auto deviceId = q.getColumn(5).getString();
    const auto rotatedAt = q.getColumn(6).getInt64();
    const auto successorHash = q.getColumn(7).getString();
    const auto sealed = q.getColumn(8).getString();
    q.reset();
    const auto now = _ctx.clock.nowMs();
    const auto user = userById(_ctx.db, userId);
    const bool userActive = user && !user->deleted && user->status == 0;
    // Must come before the revocation below, or a client that merely repeats a lost request would
    // be signed out.
    if (used && !revoked && userActive) {
        // The client may have died before it stored the pair this token was exchanged for.
        if (auto again = graceAnswer(token, rotatedAt, successorHash, sealed))
            return *again;
    }
    if (used && !revoked) {
        // A rotated token came back: someone holds a copy. End the whole session.
        auto end = _ctx.db.prepare("UPDATE sessions SET revoked=1 WHERE id=?");
        end.bind(1, sessionId);
        end.exec();
        if (onSessionsRevoked)
            onSessionsRevoked(userId);
    }
    // Also reached after the session was just ended above, so every refusal reads the same to the
    // client.
    if (used || revoked || expiresAt <= now || !userActive)
        throw ApiError(code::badRefresh, "invalid refresh token");

    Transaction tx(_ctx.db);
    // The exchange itself: one request wins the token, whichever node it reached.
    auto claim = _ctx.db.prepare("UPDATE refresh_tokens SET used=1 WHERE token_hash=? AND used=0");
    claim.bind(1, crypto::sha256Hex(token));
    if (claim.exec() == 0)
        return std::nullopt;
    // Retires the session's earlier tokens and drops their sealed answers, so only the latest
    // exchange can be repeated. It must precede issueTokens, which would otherwise have its new
    // token marked used, and the sealing below, which would be wiped.
    auto mark =
        _ctx.db.prepare("UPDATE refresh_tokens SET used=1, sealed_successor='' WHERE session_id=?");
    mark.bind(1, sessionId);
    mark.exec();
    auto touch = _ctx.db.prepare("UPDATE sessions SET last_used_at=? WHERE id=?");
    touch.bind(1, now);
    touch.bind(2, sessionId);
    touch.exec();
    Json data = issueTokens(*user, sessionId, deviceId);
    if (_ctx.config.refreshGraceSeconds > 0) {
        // Kept sealed with the old token, which only the client holds (the table has its hash).
        auto keep = _ctx.db.prepare("UPDATE refresh_tokens SET rotated_at=?, successor_hash=?, "
                                    "sealed_successor=? WHERE token_hash=?");
        keep.bind(1, now);
        keep.bind(2, crypto::sha256Hex(data["refresh"].get<std::string>()));
        keep.bind(3, crypto::seal(token, data.dump()));
        keep.bind(4, crypto::sha256Hex(token));
        keep.exec();
    }
    tx.commit();
    return data;
}

// Returns the stored pair only while its refresh token is still unused. Once the successor has
// been exchanged, the client evidently received it, and the old token coming back counts as reuse.
// Each failed condition gives an empty result, which leads refreshOnce to end the session.
std::optional<Json> AuthService::graceAnswer(const std::string &token, std::int64_t rotatedAt,
                                             const std::string &successorHash,
                                             const std::string &sealed)
{
    const auto grace = _ctx.config.refreshGraceSeconds * 1000;
    if (grace <= 0 || sealed.empty() || rotatedAt <= 0 || _ctx.clock.nowMs() - rotatedAt > grace)
        return std::nullopt;
    auto successor = _ctx.db.prepare("SELECT used FROM refresh_tokens WHERE token_hash=?");
    successor.bind(1, successorHash);
    if (!successor.executeStep() || successor.getColumn(0).getInt() != 0)
        return std::nullopt;
    const auto pair = crypto::open(token, sealed);
    if (!pair)
        return std::nullopt;
    // Parsing without exceptions yields a non-object on bad text, which the next test turns into
    // an empty result.
    Json data = Json::parse(*pair, nullptr, false);
    if (!data.is_object())
        return std::nullopt;
    return data;
}

// Needs no access token, and neither the used mark nor the expiry is tested, so a client can sign
// out with an old refresh token as long as its row exists.
void AuthService::logout(const Json &body)
{
    const auto token = textField(body, "refresh", 256);
    auto q = _ctx.db.prepare("SELECT s.id, s.user_id FROM refresh_tokens r JOIN sessions s "
                             "ON s.id = r.session_id WHERE r.token_hash=?");
    q.bind(1, crypto::sha256Hex(token));
    if (!q.executeStep())
        return; // already signed out: nothing to end
    const auto sessionId = q.getColumn(0).getString();
    const auto userId = q.getColumn(1).getString();
    q.reset();
    auto end = _ctx.db.prepare("UPDATE sessions SET revoked=1 WHERE id=?");
    end.bind(1, sessionId);
    end.exec();
    if (onSessionsRevoked)
        onSessionsRevoked(userId);
}

void AuthService::resetPassword(const Json &body, const std::string &address, Reply reply)
{
    limitAddress(_signInByAddress, address);
    const auto phone = textField(body, "phone", 32);
    if (!isPhone(phone))
        throw ApiError(code::badFormat, "invalid phone number");
    const auto code = textField(body, "code", 16);
    const auto password = checkPassword(body, "new_password");
    // The code first: only its holder learns whether the number has an account.
    verifyCode(phone, "reset", code, code::badResetCode);
    const auto user = userByPhone(_ctx.db, phone);
    if (!user || user->deleted)
        throw ApiError(code::phoneNotRegistered, "phone number not registered");
    offload<std::string>(
        [password] { return crypto::hashPassword(password); },
        [this, userId = user->id](std::string hash) {
            // Proving control of the phone also lifts a lockout. All sessions end afterwards, so
            // every device has to sign in with the new password.
            auto q = _ctx.db.prepare(
                "UPDATE users SET password_hash=?, failed_logins=0, locked_until=0 WHERE id=?");
            q.bind(1, hash);
            q.bind(2, userId);
            q.exec();
            revokeUserSessions(userId);
            return ok();
        },
        std::move(reply));
}

// Shares the account limiter and the in-flight count with login, so guesses at the old password
// through this route use the same budget.
void AuthService::changePassword(const AuthUser &auth, const Json &body, Reply reply)
{
    const auto oldIt = body.find("old_password");
    if (oldIt == body.end() || !oldIt->is_string() ||
        oldIt->get_ref<const std::string &>().size() > 1024)
        throw ApiError(code::badRequest, "invalid field: old_password");
    const auto oldPassword = oldIt->get<std::string>();
    const auto password = checkPassword(body, "new_password");
    const auto user = requireUser(_ctx.db, auth.userId);
    if (user.lockedUntil > _ctx.clock.nowMs())
        throw ApiError(code::accountLocked, "too many failed sign-ins; try again later");
    if (!_signInByAccount.allow(user.id))
        throw ApiError(code::tooManyRequests, "too many attempts; try again later");
    beginPasswordCheck(user);
    try {
        // The new hash is made only once the old password matched; empty means it did not.
        offload<std::string>(
            [hash = user.passwordHash, oldPassword, password] {
                return crypto::verifyPassword(hash, oldPassword) ? crypto::hashPassword(password)
                                                                 : std::string();
            },
            [this, userId = user.id, sessionId = auth.sessionId](std::string hash) {
                endPasswordCheck(userId);
                if (hash.empty())
                    failPassword(userId);
                auto q =
                    _ctx.db.prepare("UPDATE users SET password_hash=?, failed_logins=0 WHERE id=?");
                q.bind(1, hash);
                q.bind(2, userId);
                q.exec();
                // The session that made the change stays signed in; the user's others end.
                revokeUserSessions(userId, sessionId);
                return ok();
            },
            std::move(reply));
    } catch (...) {
        endPasswordCheck(user.id);
        throw;
    }
}

void AuthService::revokeUserSessions(const std::string &userId, const std::string &exceptSession)
{
    auto q = _ctx.db.prepare("UPDATE sessions SET revoked=1 WHERE user_id=? AND id<>?");
    q.bind(1, userId);
    q.bind(2, exceptSession);
    q.exec();
    // Called even when no row changed, and with the user id alone, so the listener has to find out
    // for itself which sessions are still live.
    if (onSessionsRevoked)
        onSessionsRevoked(userId);
}

} // namespace wexa::server
