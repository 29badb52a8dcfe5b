#pragma once
// The owned-object base: the application object owns its data module and forms through it and
// frees them, the last created first. A component reaches the thread it belongs to through its
// owner: the root of the ownership (the application object) holds that thread's mailbox.

#include "Exceptions.h"

#include <exception>

namespace vcl {

class TMailbox;

/// Something the application object can own and free.
class TComponent {
public:
    explicit TComponent(TComponent* owner = nullptr) noexcept : owner_(owner) {}
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;
    virtual ~TComponent() = default;

    /// The component that owns this one; null for the root.
    TComponent* Owner() const noexcept { return owner_; }

    /// Called by the owner just before it frees the component; may raise, and the component is
    /// then left unfreed.
    virtual void BeforeDestruction() {}

    /// The mailbox of the thread this component belongs to, where work done for it elsewhere is
    /// handed back: the owner's. The root of an ownership overrides it with a mailbox of its own.
    virtual TMailbox& Mailbox() {
        if (!owner_)
            throw EComponentError("The component has no owner to hand work back to");
        return owner_->Mailbox();
    }

    /// Tells the user of a failure that no caller is left to hear (a refused final commit): the
    /// owner's way, up to the root, whose default error display shows it. Raises nothing.
    virtual void HandleException(const std::exception& e) noexcept {
        if (owner_)
            owner_->HandleException(e);
    }

    /// Asks the program to end as the end of the desktop session ends it (a signal that the
    /// client library caught first), from any thread: the owner's way, up to the root. Returns
    /// whether someone will end it.
    virtual bool EndSession() noexcept { return owner_ && owner_->EndSession(); }

private:
    TComponent* owner_;
};

/// A non-visual container of components (the data module's base).
class TDataModule : public TComponent {
public:
    using TComponent::TComponent;
};

} // namespace vcl
