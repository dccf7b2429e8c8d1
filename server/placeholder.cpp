/*
 * Holds a single function that takes nothing and returns 0.
 */
namespace server {
int placeholder() { return 0; }
}
