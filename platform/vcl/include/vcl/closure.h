// Event handlers in the manner of the class library: a closure binds one object
// and one of its methods. `btCancel->OnClick = TNotifyEvent(this, &TForm1::btCancelClick)`
// in code, or by the method's name in a form description (bound through Qt's
// meta-object system). Two closures are equal when they bind the same object and
// method.
#pragma once

#include <QObject>

#include <array>
#include <cstring>
#include <functional>

namespace vcl {

template <class... Args> class Closure {
public:
  Closure() = default;
  Closure(std::nullptr_t) {}

  template <class C> Closure(C *object, void (C::*method)(Args...)) : object_(object) {
    static_assert(sizeof method <= sizeof(Key) - 1, "method pointer fits the key");
    key_[0] = 'm';
    std::memcpy(key_.data() + 1, &method, sizeof method);
    call_ = [object, method](Args... args) { (object->*method)(args...); };
  }

  // Binds the method with index `methodIndex` of object's meta-object. The call
  // goes straight to the object's own meta-call, so an exception that the handler
  // raises reaches the caller through our frames only.
  static Closure FromMetaMethod(QObject *object, int methodIndex) {
    Closure closure;
    closure.object_ = object;
    closure.key_[0] = 'q';
    std::memcpy(closure.key_.data() + 1, &methodIndex, sizeof methodIndex);
    closure.call_ = [object, methodIndex](Args... args) {
      void *argv[] = {nullptr, const_cast<void *>(static_cast<const void *>(&args))...};
      object->qt_metacall(QMetaObject::InvokeMetaMethod, methodIndex, argv);
    };
    return closure;
  }

  explicit operator bool() const { return static_cast<bool>(call_); }
  void operator()(Args... args) const { call_(args...); }
  const void *Object() const { return object_; }

  friend bool operator==(const Closure &a, const Closure &b) {
    return a.object_ == b.object_ && a.key_ == b.key_;
  }

private:
  using Key = std::array<char, 1 + 2 * sizeof(void *)>;
  const void *object_ = nullptr;
  Key key_{};
  std::function<void(Args...)> call_;
};

} // namespace vcl
