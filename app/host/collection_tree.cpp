#include "app/host/collection_tree.h"

walk_node& add_child(walk_node& parent, walk_node::kind_type kind, std::uint32_t key,
                     std::uint32_t below_key) {
  auto child = std::make_unique<walk_node>();
  child->kind = kind;
  child->parent = &parent;
  child->key = key;
  child->below_key = below_key;
  child->depth = parent.depth + 1;
  child->root = parent.root;
  parent.children.push_back(std::move(child));
  return *parent.children.back();
}

// Below their last common ancestor, two nodes go out in the order of the steps their lines
// of descent leave it at: a node's own findings at its key, what lies below it at its below key.
// An ancestor's findings go out before everything below it. Walked up the parent links, so
// that a node holds no path of its own however deep it lies.
bool comes_before(const walk_node* a, const walk_node* b) {
  const walk_node* x = a;
  const walk_node* y = b;
  while (x->depth > y->depth) x = x->parent;
  while (y->depth > x->depth) y = y->parent;
  if (x == y) return a->depth < b->depth;
  while (x->parent != y->parent) {
    x = x->parent;
    y = y->parent;
  }
  const std::uint32_t x_step = x == a ? x->key : x->below_key;
  const std::uint32_t y_step = y == b ? y->key : y->below_key;
  return x_step < y_step;
}
