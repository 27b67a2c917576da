/* A program that ends at once: what starting a process costs on its own,
 * timed beside the kit's programs by bench/compare. */
int main(void) {
  return 0;
}
