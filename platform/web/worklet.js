// The sound device's player, on the audio thread: plays the 16-bit stereo frames the page hands
// over, in order, and reports how many it has played (the device's position). With nothing
// left to play it plays silence and the position stands still.
class KvdRing extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];       // Int16Array chunks, interleaved stereo
    this.head = 0;         // next sample in queue[0]
    this.played = 0;       // frames played since the last start
    this.generation = 0;   // which start the frames belong to
    this.quanta = 0;
    this.port.onmessage = (event) => {
      const message = event.data;
      if (message instanceof Int16Array) {
        this.queue.push(message);
      } else if (message && message.generation !== undefined) {
        this.generation = message.generation;
        this.queue = [];
        this.head = 0;
        this.played = 0;
      }
    };
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1] || left;
    const frames = left.length;
    let i = 0;
    while (i < frames && this.queue.length > 0) {
      const chunk = this.queue[0];
      while (i < frames && this.head < chunk.length) {
        left[i] = chunk[this.head] / 32768;
        right[i] = chunk[this.head + 1] / 32768;
        this.head += 2;
        i++;
      }
      if (this.head >= chunk.length) {
        this.queue.shift();
        this.head = 0;
      }
    }
    const took = i;
    for (; i < frames; i++) {
      left[i] = 0;
      right[i] = 0;
    }
    this.played += took;
    // Every 512 frames: 12 ms at 44100 Hz, 45 ms at 11500 Hz.
    if (took > 0 && ++this.quanta % 4 === 0) this.port.postMessage([this.generation, this.played]);
    return true;
  }
}

registerProcessor('kvd-ring', KvdRing);
