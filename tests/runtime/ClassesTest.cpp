/*
 * Checks component ownership through the order of destruction: a Logged appends its name to a
 * vector the test owns. That vector must outlive the components, because they hold a reference to
 * it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runtime/Classes.h"

namespace {

// Records its destruction in a shared log.
class Logged : public TComponent {
  public:
    Logged(TComponent* owner, std::string name, std::vector<std::string>& log)
        : TComponent(owner), log_(log) {
        SetName(std::move(name));
    }
    ~Logged() override { log_.push_back(Name()); }

  private:
    std::vector<std::string>& log_;
};

TEST(Component, OwnerDestroysItsComponentsLastCreatedFirst) {
    std::vector<std::string> log;
    auto* owner = new Logged(nullptr, "owner", log);
    auto* table = new Logged(owner, "table", log);
    new Logged(table, "field", log);  // owned in turn: goes with its owner
    new Logged(owner, "source", log);
    new Logged(owner, "grid", log);
    EXPECT_EQ(owner->ComponentCount(), 3);
    delete owner;
    // A derived destructor body runs before the base class frees the children, so owner is logged
    // first. Then grid, source and table go in reverse order of creation, and field follows table,
    // which owns it.
    EXPECT_EQ(log, (std::vector<std::string>{"owner", "grid", "source", "table", "field"}));
}

TEST(Component, DeletedComponentLeavesItsOwner) {
    std::vector<std::string> log;
    TComponent owner(nullptr);
    auto* a = new Logged(&owner, "a", log);
    new Logged(&owner, "b", log);
    delete a;
    ASSERT_EQ(owner.ComponentCount(), 1);
    EXPECT_EQ(owner.Components(0)->Name(), "b");
    EXPECT_EQ(owner.FindComponent("a"), nullptr);
    owner.DestroyComponents();
    EXPECT_EQ(owner.ComponentCount(), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
