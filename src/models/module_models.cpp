// Placeholder so the models library has a source until its first real file lands.
namespace tirn {}
