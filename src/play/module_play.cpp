// Placeholder so the play library has a source until its first real file lands.
namespace tirn {}
