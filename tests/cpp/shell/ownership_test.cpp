// The shell's owning types: one owner each, references and signal handlers given up exactly once,
// and errors returned as values.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>

#include "downloads.h"
#include "feed_fetcher.h"
#include "gobject_ptr.h"
#include "main_window.h"
#include "permissions.h"
#include "result.h"

namespace kinnest {
namespace {

// A type that gives something up in its destructor must not be copyable: two copies would give it up twice.
static_assert(!std::is_copy_constructible_v<GObjectPtr<GObject>>);
// These checks run at compile time. The move must also be noexcept, or a growing std::vector could
// not rely on it for a type that cannot be copied.
static_assert(!std::is_copy_constructible_v<SignalConnection>);
static_assert(!std::is_copy_assignable_v<SignalConnection>);
static_assert(std::is_nothrow_move_constructible_v<SignalConnection>);
static_assert(!std::is_copy_constructible_v<MainWindow>);
static_assert(!std::is_copy_constructible_v<FeedFetcher>);
static_assert(!std::is_copy_constructible_v<Permissions>);
static_assert(!std::is_copy_constructible_v<Downloads>);

// Counts finalizations through a weak reference.
struct Watch {
  int finalized = 0;
  static void on_finalized(gpointer data, GObject*) { ++static_cast<Watch*>(data)->finalized; }
};

// Returns the object's one reference, which the caller must give up. The weak reference keeps a
// bare pointer to the Watch, so the Watch has to outlive the object.
GObject* watched_object(Watch& watch) {
  GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  g_object_weak_ref(object, &Watch::on_finalized, &watch);
  return object;
}

TEST(GObjectPtr, AdoptedReferenceIsGivenUpOnceWhenTheOwnerGoes) {
  Watch watch;
  {
    GObjectPtr<GObject> owner = adopt_ref(watched_object(watch));
    GObjectPtr<GObject> moved = std::move(owner);
    // The move leaves the first owner empty. If it still held the pointer, the end of the block
    // would release the same reference twice.
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(watch.finalized, 0);
  }
  EXPECT_EQ(watch.finalized, 1);
}

// add_ref takes a reference of its own, so the end of the block returns the count from 2 to 1 and
// the object lives until the explicit unref. A null pointer passes through as null.
TEST(GObjectPtr, AddedReferenceLeavesTheOthersOwn) {
  Watch watch;
  GObject* object = watched_object(watch);
  { GObjectPtr<GObject> second = add_ref(object); }
  EXPECT_EQ(watch.finalized, 0);
  g_object_unref(object);
  EXPECT_EQ(watch.finalized, 1);
  EXPECT_EQ(add_ref<GObject>(nullptr), nullptr);
}

struct Calls {
  int count = 0;
  static void on_cancelled(GCancellable*, gpointer data) { ++static_cast<Calls*>(data)->count; }
};

// Cancelling emits "cancelled" at once in this thread, so a count of 0 right afterwards shows the
// handler was gone. The handler holds a bare pointer to calls, which is why a connection must not
// outlast its data.
TEST(SignalConnection, DisconnectsWhenItGoes) {
  GObjectPtr<GCancellable> cancellable = adopt_ref(g_cancellable_new());
  Calls calls;
  {
    SignalConnection connection =
        connect_signal(cancellable.get(), "cancelled", &Calls::on_cancelled, &calls);
    EXPECT_TRUE(connection.connected());
  }
  g_cancellable_cancel(cancellable.get());
  EXPECT_EQ(calls.count, 0);
}

// The block ends while the moved-from connection is destroyed; that must not disconnect the
// handler now held by kept, which is declared outside for this reason.
TEST(SignalConnection, MovesWithItsOwnerAndDisconnectsOnce) {
  GObjectPtr<GCancellable> cancellable = adopt_ref(g_cancellable_new());
  Calls calls;
  SignalConnection kept;
  {
    SignalConnection first = connect_signal(cancellable.get(), "cancelled", &Calls::on_cancelled, &calls);
    kept = std::move(first);
    EXPECT_FALSE(first.connected());
  }
  EXPECT_TRUE(kept.connected());
  kept.reset();
  kept.reset();  // a second reset gives up nothing more
  EXPECT_FALSE(kept.connected());
  g_cancellable_cancel(cancellable.get());
  EXPECT_EQ(calls.count, 0);
}

// The counterpart to the two tests above: it shows that the handler does fire, so their zero
// counts mean something. The connection is declared last and so goes first, before the data and
// the object it refers to.
TEST(SignalConnection, KeepsTheHandlerWhileItLives) {
  GObjectPtr<GCancellable> cancellable = adopt_ref(g_cancellable_new());
  Calls calls;
  SignalConnection connection = connect_signal(cancellable.get(), "cancelled", &Calls::on_cancelled, &calls);
  g_cancellable_cancel(cancellable.get());
  EXPECT_EQ(calls.count, 1);
}

// Both returns convert implicitly into the Result, and the type picks the side: half(8) holds the
// int 4, half(3) the string "odd".
Result<int, std::string> half(int n) {
  if (n % 2 != 0) return std::string("odd");
  return n / 2;
}

TEST(Result, HoldsTheValueOrTheError) {
  const auto even = half(8);
  ASSERT_TRUE(even.ok());
  EXPECT_EQ(even.value(), 4);
  const auto odd = half(3);
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error(), "odd");
  // std::get_if works on the Result directly, so callers can take the error as a pointer without
  // first asking ok().
  EXPECT_NE(std::get_if<std::string>(&odd), nullptr);
}

// Done stands in for a value when an operation can only succeed or fail, since a Result needs some
// type on its success side.
TEST(Result, SaysDoneWhenThereIsNothingToGiveBack) {
  Result<Done, std::string> done = Done{};
  EXPECT_TRUE(done.ok());
  Result<Done, std::string> failed = std::string("cannot create /x");
  EXPECT_EQ(failed.error(), "cannot create /x");
}

}  // namespace
}  // namespace kinnest
