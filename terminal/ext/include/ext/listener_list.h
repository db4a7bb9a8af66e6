// ext::listener_list<Args...>: the listeners of one kind of stream event.
// Each registration is a node holding its owner and the owner's member
// function; the newest node is told first. Removing by owner frees every
// node of that owner. The list has no lock of its own: it is changed and
// walked under the lock of the stream it belongs to.
#pragma once

#include <forward_list>
#include <memory>

namespace ext {

template <class... Args>
class listener_list {
  public:
    template <class Owner>
    void add(Owner* owner, void (Owner::*handler)(Args...)) {
        m_nodes.push_front(std::make_unique<typed_node<Owner>>(owner, handler));
    }
    void remove(const void* owner) {
        m_nodes.remove_if([owner](const auto& node) { return node->is_bound_to(owner); });
    }
    void notify(Args... args) const {
        for (const auto& node : m_nodes) node->invoke(args...);
    }
    bool empty() const noexcept { return m_nodes.empty(); }

  private:
    class node {
      public:
        virtual ~node() = default;
        virtual void invoke(Args... args) const = 0;
        virtual bool is_bound_to(const void* owner) const = 0;
    };
    template <class Owner>
    class typed_node final : public node {
      public:
        typed_node(Owner* owner, void (Owner::*handler)(Args...))
            : m_owner(owner), m_handler(handler) {}
        void invoke(Args... args) const override { (m_owner->*m_handler)(args...); }
        bool is_bound_to(const void* owner) const override { return owner == m_owner; }

      private:
        Owner* m_owner;
        void (Owner::*m_handler)(Args...);
    };

    std::forward_list<std::unique_ptr<node>> m_nodes;
};

}  // namespace ext
