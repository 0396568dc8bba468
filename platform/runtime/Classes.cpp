/*
 * Keeps both ends of the ownership link in step: a component enters its owner's list when
 * constructed and, when destroyed, empties its own list before leaving the owner's.
 */
#include "platform/runtime/Classes.h"

#include <algorithm>

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_) owner_->InsertComponent(this);
}

TComponent::~TComponent() {
    DestroyComponents();
    if (owner_) owner_->RemoveComponent(this);
}

void TComponent::DestroyComponents() {
    while (!components_.empty()) {
        TComponent* c = components_.back();
        // Stops the child's destructor from calling RemoveComponent on this list.
        c->owner_ = nullptr;
        components_.pop_back();
        delete c;
    }
}

void TComponent::RemoveComponent(TComponent* c) {
    auto it = std::find(components_.begin(), components_.end(), c);
    if (it != components_.end()) components_.erase(it);
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    for (TComponent* c : components_)
        if (c->Name() == name) return c;
    return nullptr;
}
