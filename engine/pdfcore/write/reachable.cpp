/*
 * Walks the object graph from the roots with a stack instead of recursion. Consider sends
 * references to Follow at once, stacks containers and drops scalars. Follow records each object it
 * can resolve once and stacks it, for Run's loop to pop and pass its children back to Consider.
 * Objects are gathered in walk order, so Run sorts them at the end.
 */
#include "engine/pdfcore/write/reachable.h"

#include <algorithm>

#include "engine/pdfcore/limits.h"

namespace brisven::pdfcore::write {
namespace {

class Walk {
 public:
  Walk(Document& doc, const FoundObject& found) : doc_(doc), found_(found) {}

  Reachable Run(std::span<const Object* const> roots) {
    for (const Object* root : roots) Consider(*root);
    // An explicit stack: reference chains can be as long as the document.
    while (!pending_.empty()) {
      const Object* v = pending_.back();
      pending_.pop_back();
      switch (v->kind()) {
        case Kind::Reference:
          Follow(*v->AsRef());
          break;
        case Kind::Array:
          for (const Object& item : *v->AsArray()) Consider(item);
          break;
        case Kind::Dictionary:
          for (const DictEntry& e : *v->AsDict()) Consider(e.value);
          break;
        case Kind::Stream:
        case Kind::ObjectStream:
        case Kind::XRefStream:
          for (const DictEntry& e : v->AsStream()->dict) {
            if (e.name() != "Length") Consider(e.value);
          }
          break;
        default:
          break;
      }
    }
    std::sort(result_.objects.begin(), result_.objects.end());
    return std::move(result_);
  }

 private:
  // Follows a reference at once and keeps a container for later; nothing
  // else leads anywhere, so nothing else is stacked.
  void Consider(const Object& v) {
    switch (v.kind()) {
      case Kind::Reference:
        Follow(*v.AsRef());
        break;
      case Kind::Array:
      case Kind::Dictionary:
      case Kind::Stream:
      case Kind::ObjectStream:
      case Kind::XRefStream:
        pending_.push_back(&v);
        break;
      default:
        break;
    }
  }

  void Follow(Ref r) {
    // Dropping numbers outside 1 to kMaxObjectNumber first also bounds how far seen_ can grow.
    if (r.num == 0 || r.num > limits::kMaxObjectNumber) return;
    result_.highest_referenced = std::max(result_.highest_referenced, r.num);
    if (r.num < seen_.size() && seen_[r.num]) return;
    const Object& target = doc_.Get(r);
    // The number stays unmarked in seen_, which ignores generations, so a later reference with the
    // right generation can still add the object.
    if (target.is_absent()) return;
    // Grows on demand: number 7 with five flags present makes eight, indexes 0 to 7.
    if (r.num >= seen_.size()) seen_.resize(size_t{r.num} + 1, false);
    seen_[r.num] = true;
    result_.objects.push_back(r);
    if (found_) found_(r, target);
    // Stacked whatever it is: an object may itself be a bare reference.
    pending_.push_back(&target);
  }

  Document& doc_;
  const FoundObject& found_;
  Reachable result_;
  std::vector<bool> seen_;
  // Borrowed from the document, so the objects must stay in place while Follow calls Get.
  std::vector<const Object*> pending_;
};

}  // namespace

Reachable ReachableObjects(Document& doc, std::span<const Object* const> roots,
                           const FoundObject& found) {
  return Walk(doc, found).Run(roots);
}

}  // namespace brisven::pdfcore::write
