#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace wexa::server
{

struct Services;

// The account a newcomer signs in with on a demo-seeded server.
struct DemoSignIn {
    std::string phone;
    std::int64_t wexaNo = 0;
    std::string password;
};

// Seeds a small demo world on the first start (five people with Chinese names who are friends
// of the demo account, three direct chats and a group with some history, one unread message)
// and gives the demo account's sign-in; the other people share its password. Later starts on the
// same data directory seed nothing and give the same sign-in, which is kept in
// <dataDir>/demo-sign-in.json (mode 0600); its password is drawn at random when the file is first
// written.
DemoSignIn seedDemo(Services &services, const std::filesystem::path &dataDir);

// The lines that tell a person how to sign in.
std::string demoSignInText(const DemoSignIn &signIn);

} // namespace wexa::server
