/*
 * Checks the bookkeeping between the shell's notifications and the desktop's notification service.
 * Text is escaped, actions are flattened and capabilities looked up by plain functions that hold
 * no state. The ledger ties the service's id to the sender's key and an optional tag: a sender
 * asks which id its tag replaces, records the id the service gave, and drops the entry when the
 * service reports it closed.
 */
#include "notification_ledger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kinnest {
namespace {

struct EscapeCase {
  std::string text;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// EscapeCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const EscapeCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class EscapeMarkup : public testing::TestWithParam<EscapeCase> {};

// Text that already looks escaped is escaped again: "&amp;" becomes "&amp;amp;", so the reader
// sees exactly what was written. Quotes stay as they are.
TEST_P(EscapeMarkup, WritesTheThreeMarkupCharactersAsEntities) {
  EXPECT_EQ(escape_notification_markup(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, EscapeMarkup,
    testing::Values(EscapeCase{"Ann • Mar 8, 6:30 PM", "Ann • Mar 8, 6:30 PM"},
                    EscapeCase{"<b>Pay</b> bills", "&lt;b&gt;Pay&lt;/b&gt; bills"},
                    EscapeCase{"Tom & Jerry", "Tom &amp; Jerry"},
                    EscapeCase{"&amp; already", "&amp;amp; already"},
                    EscapeCase{"quotes \" and '", "quotes \" and '"}, EscapeCase{"", ""}));

// The result alternates identifier and label, so two actions give four strings. A default action
// without a label gets "Open", and an action without an identifier is dropped together with its
// label, which keeps the pairs aligned.
TEST(NotificationActions, PairsIdentifiersWithLabelsAndNamesTheDefaultAction) {
  EXPECT_EQ(flatten_actions({{"default", ""}, {"open-folder", "Show in folder"}}),
            (std::vector<std::string>{"default", "Open", "open-folder", "Show in folder"}));
  EXPECT_EQ(flatten_actions({{"", "nameless"}}), std::vector<std::string>{});
}

TEST(NotificationCapabilities, AreLookedUpByName) {
  EXPECT_TRUE(has_capability({"actions", "body", "body-markup"}, "body-markup"));
  EXPECT_FALSE(has_capability({"actions", "body"}, "body-markup"));
}

// An id of 0 means there is nothing to replace. When id 7 is recorded again, the displaced key 100
// is returned so its sender can be told, and looking up 100 then finds nothing.
TEST(NotificationLedger, ATagReplacesTheNotificationItHoldsOnScreen) {
  NotificationLedger ledger;
  EXPECT_EQ(ledger.replaces_id("reminder-1"), 0u);
  EXPECT_EQ(ledger.shown(7, "reminder-1", 100), std::nullopt);
  EXPECT_EQ(ledger.replaces_id("reminder-1"), 7u);
  EXPECT_EQ(ledger.replaces_id("reminder-2"), 0u);
  // The service reuses the id: the earlier sender's handle is replaced.
  EXPECT_EQ(ledger.shown(7, "reminder-1", 101), std::optional<std::uint64_t>(100));
  EXPECT_EQ(ledger.key_of(7), std::optional<std::uint64_t>(101));
  EXPECT_EQ(ledger.id_of(101), std::optional<std::uint32_t>(7));
  EXPECT_EQ(ledger.id_of(100), std::nullopt);
  EXPECT_EQ(ledger.size(), 1u);
}

// Untagged notifications are unrelated to each other, so both entries stay and neither offers an
// id to replace.
TEST(NotificationLedger, AnEmptyTagNeverReplaces) {
  NotificationLedger ledger;
  ledger.shown(3, "", 1);
  EXPECT_EQ(ledger.replaces_id(""), 0u);
  ledger.shown(4, "", 2);
  EXPECT_EQ(ledger.size(), 2u);
}

TEST(NotificationLedger, AServiceThatGaveANewIdLeavesTheTagWithTheNewOne) {
  NotificationLedger ledger;
  ledger.shown(3, "t", 1);
  ledger.shown(4, "t", 2);
  EXPECT_EQ(ledger.replaces_id("t"), 4u);
  // The older one is still ours until the service closes it.
  EXPECT_EQ(ledger.key_of(3), std::optional<std::uint64_t>(1));
}

TEST(NotificationLedger, ForgetsClosedNotificationsAndIgnoresOthers) {
  NotificationLedger ledger;
  ledger.shown(5, "t", 9);
  EXPECT_EQ(ledger.closed(6), std::nullopt);  // someone else's
  EXPECT_EQ(ledger.closed(5), std::optional<std::uint64_t>(9));
  EXPECT_EQ(ledger.key_of(5), std::nullopt);
  // Closing frees the tag as well; a leftover entry would make the next notification try to
  // replace one that is gone.
  EXPECT_EQ(ledger.replaces_id("t"), 0u);
}

}  // namespace
}  // namespace kinnest
