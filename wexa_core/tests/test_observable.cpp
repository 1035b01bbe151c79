/*
 * Checks that each set value reaches subscribers, even an unchanged one, until their context
 * object is destroyed, and that WEXA_BASE_URL, trimmed of its final slash, replaces the built-in
 * address.
 */
#include "app_config.h"
#include "observable.h"

#include <gtest/gtest.h>

using wexa::Observable;

TEST(Observable, EverySetNotifiesAndSubscriptionEndsWithContext)
{
    Observable<int> value(1);
    std::vector<int> seen;
    auto context = std::make_unique<QObject>();
    value.subscribe(context.get(), [&](const int &v) { seen.push_back(v); });
    value.set(2);
    value.set(2); // an equal value still notifies
    context.reset();
    value.set(3);
    EXPECT_EQ(seen, (std::vector<int>{2, 2}));
    EXPECT_EQ(value.value(), 3);
}

TEST(AppConfig, EnvironmentOverridesBuiltInBaseUrl)
{
    // The variable belongs to the whole process, so it is cleared before the first check and after
    // the last.
    qunsetenv("WEXA_BASE_URL");
    EXPECT_TRUE(wexa::baseUrl().startsWith("http"));
    qputenv("WEXA_BASE_URL", "http://example.test:9000/");
    EXPECT_EQ(wexa::baseUrl(), "http://example.test:9000");
    qputenv("WEXA_BASE_URL", "  ");
    EXPECT_NE(wexa::baseUrl(), "  ");
    qunsetenv("WEXA_BASE_URL");
}
