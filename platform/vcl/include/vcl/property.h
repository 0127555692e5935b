// Properties in the manner of the class library: `Image2->Width = 62` calls the
// control's setter, reading `leIP->Text` calls its getter. A property is a member
// of the object it belongs to and holds only a pointer back to it.
#pragma once

#include <type_traits>

namespace vcl {

template <class Member> struct MemberOwner;
template <class C, class R, class... A> struct MemberOwner<R (C::*)(A...)> { using type = C; };
template <class C, class R, class... A> struct MemberOwner<R (C::*)(A...) const> {
  using type = C;
};

// Getter: `T (Owner::*)() const`; Setter: `void (Owner::*)(T or const T &)`, or
// nullptr for a read-only property.
template <class T, auto Getter, auto Setter = nullptr> class Property {
  using Owner = typename MemberOwner<decltype(Getter)>::type;
  static constexpr bool writable = !std::is_null_pointer_v<decltype(Setter)>;

public:
  explicit Property(Owner *owner) : owner_(owner) {}
  Property(const Property &) = delete;

  T get() const { return (owner_->*Getter)(); }
  operator T() const { return get(); }

  Property &operator=(const T &value) requires writable {
    (owner_->*Setter)(value);
    return *this;
  }
  Property &operator=(const Property &other) requires writable { return *this = other.get(); }

  // Pointer-valued properties reach through: `mm1->Lines->LoadFromFile(...)`.
  T operator->() const requires std::is_pointer_v<T> { return get(); }

  friend bool operator==(const Property &property, const T &value) {
    return property.get() == value;
  }

private:
  Owner *owner_;
};

} // namespace vcl
