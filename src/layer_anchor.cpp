// A layer that has no code of its own yet still builds as a library, so that
// the link order of the layers is the same from the first commit on.
namespace tarnwick {
void LayerAnchor() {}
}  // namespace tarnwick
