#pragma once

#include <memory>

namespace zevro::platform::ui {

class Responder;

/// A non-owning reference to a responder that reads as null once the
/// responder is destroyed. Unlike `weak_from_this` it can be taken inside a
/// constructor, so closures built there can hold their view weakly.
template <class T>
class WeakRef {
public:
    WeakRef() = default;
    explicit WeakRef(std::shared_ptr<Responder*> token) : token_(std::move(token)) {}

    T* get() const { return token_ && *token_ ? static_cast<T*>(*token_) : nullptr; }
    explicit operator bool() const { return get() != nullptr; }
    T* operator->() const { return get(); }

    template <class U>
    WeakRef<U> as() const {
        return WeakRef<U>(token_);
    }

private:
    std::shared_ptr<Responder*> token_;
};

}  // namespace zevro::platform::ui
