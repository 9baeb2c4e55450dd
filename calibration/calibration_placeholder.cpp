// Placeholder until the first stage of this library lands.
namespace corvane {}
