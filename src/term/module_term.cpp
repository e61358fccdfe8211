// Placeholder so the term library has a source until its first real file lands.
namespace tirn {}
