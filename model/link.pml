/* One port link, as the Linux layer and the port module run it: the precise statement of
 * the protocol (docs/linux-objects.md describes it for host authors).
 *
 *   Program  stands for src/port/PortLink.cpp (Open and its SettlePredecessorsTurn,
 *            TakeTurn, IsOurAnswer, WaitOutTakenTurn, HostIsGone, ReleaseTurn), which
 *            libportlink's program side (src/portlink/ProgramSide.cpp) and port-bench use;
 *            one generation after another, each closing or killed between any two steps.
 *   Host     stands for src/host/PortHost.cpp (the constructor's look at a turn left
 *            taken, WaitForAccess, TakeTurn, Answer, the destructor's handover), which
 *            port-host and libportlink's host side (src/portlink/HostSide.cpp) use; or,
 *            as KIND_FOREIGN, a host written from the page's first sections that neither
 *            claims its role nor marks its turns (tests/helpers/FaultyHost.cpp's plain one).
 *   Chaos    the outside world: kills of either side, stop requests (RequestStop).
 *
 * The events are src/platform/linux/Event.cpp: `sig` is the signalled word, `sl` the
 * sleepers count; a set stores 1, then wakes a sleeper when `sl` is not 0; a wait takes
 * by 1 -> 0, counts itself a sleeper, and sleeps only while the word is 0 (the futex
 * check). A spin before sleeping is more tries of the take before the count, which the
 * interleavings already hold. What each side says of itself in the region's page
 * (src/port/WaitPolicy.cpp) decides only how long a wait spins before it sleeps: it
 * changes no word of the protocol, and is left out. The host's stop event is its own, manual reset, waited on
 * with the host event at once (futex_waitv), the host event first.
 * Role claims (src/port/RoleClaim.cpp) are `progClaimed` and `hostClaimed`: one
 * generation of each role at a time, released when it ends however it ends.
 * A look that a host is gone (HostIsGone: unclaimed for a second) is modelled as "not
 * claimed at that moment", which allows every verdict the code can reach and more.
 * Time is not modelled: a wait's slice may end whenever it could change something.
 *
 * Build switches: FINITE   the program's accesses may time out (else they wait for ever,
 *                          and an invalid end state is a wait that never ends);
 *                 FOREIGN  the second host is one that does not mark its turns;
 *                 FOREIGN_PROGRAM  the last program is one that neither claims its role
 *                          nor marks its turns (tests/helpers/ObjectHelper.cpp's pokes, or
 *                          a program written from the page's first sections);
 *                 PROGRAM_KILLS  programs are killed too, and the host that marks brings
 *                          the link back to the closed state when a program's claim goes
 *                          (PortHost's CloseAfterProgram);
 *                 FASTPATH the sides' fast path: a side that hands a turn over skips the
 *                          event while its peer says it watches the turn word, and a
 *                          side that watches says it is about to sleep, then looks at the
 *                          word once more (the block "The fast path" below);
 *                 FASTPATH_OLD_HOST  with FASTPATH, the second host is one of before the
 *                          fast path: it marks and claims, and neither watches nor says
 *                          so, and finds a word its killed predecessor left saying it
 *                          watches;
 *                 M_...    the mutants, each a fault the checker must find (see the end).
 */

#ifdef M_STOP_TAKES_WAKE
/* A new host's look at a requested turn would mend what the stop took. */
#define M_NO_START_WAKE
#endif

#define NPROG 2 /* program generations */
#define NACC 2  /* accesses per program */
#define NHOST 2 /* host generations */

#define REQ 0
#define TAKEN 1
#define ANS 2
#define WD 3

/* The turn word: (0, REQ) is the unmarked word, (0, ANS) the closed one (a marking
 * program closed with no access in flight), (0, WD) the opened one (a marking program took
 * the closed word at its open). */
byte wnum = 0;
byte wst = 0;
#define UNMARKED (wnum == 0 && wst == REQ)
/* The record: which access's request it holds, and whose answer its ReadValue is;
 * recValid 0 while its PortIndex holds the closed mark (no request of any program). */
byte recAcc = 0;
byte recAns = 0;
bit recValid = 0;
/* The events: host event (set by the program), program event (set by the host). */
bit hsig = 0;
byte hsl = 0;
bit psig = 0;
byte psl = 0;
bit hostAsleep = 0; /* the live host asleep on its words */
bit progAsleep = 0;
/* The live host's stop event: manual reset, this host's own. */
bit stopSig = 0;
byte ssl = 0;

bit progClaimed = 0;
bit hostClaimed = 0;
bit hostAlive = 0;
bit pkill = 0;
bit hkill = 0;
#ifdef FOREIGN_PROGRAM
/* One host that serves throughout. */
bit hostEnded = 1;
#else
bit hostEnded = 0; /* one host generation ends early: killed, stopped or closed */
#endif

byte acc = 0;           /* the last access made */
byte served[5];         /* how many times each access was served */
bit lostWithHost[5];    /* taken by a host that was killed before it answered */
/* Not in the code: a marked answer whose wake-up its host is still to send. The code
 * waits for that wake-up kHostGoneAfterMs, which a live host takes microseconds for. */
bit wakeOnItsWay = 0;
/* Not in the code: a program closed while a host still served its access (after a
 * time-out, or a host that seemed gone), or with no answer of its host ever seen. That
 * access's answer and wake-up may come after it: a program that does not mark cannot
 * tell them from its own, and its host skips its first request then; it is not asked to
 * be served right. */
bit closedInFlight = 0;
#if defined(FOREIGN_PROGRAM) && !defined(PROGRAM_KILLS)
/* Its record, written while that access is served, may be served for it too. */
#define UNANSWERABLE closedInFlight
#else
#define UNANSWERABLE 0
#endif
/* Not in the code: a host that has taken a wake-up and not yet looked at the word. A
 * program that does not mark starts, and writes its first record, long after both this
 * and wakeOnItsWay end (a process start against the microseconds of a look, or of an
 * answer's wake-up after its word): without that, a wake-up left over and taken just
 * before the last program closed would serve that record, and its own wake-up serve it
 * again; and a wake-up on its way would be taken for its answer. */
bit hostLooking = 0;
/* Not in the code: an access of a program that marks is waiting for its answer. */
bit waiting = 0;

#ifdef PROGRAM_KILLS
/* The live host's watch on the program's claim (a host that marks keeps one): `goneSig`
 * its private event, set when a claim goes, waited on after the host event and the stop. */
bit hostWatches = 0;
bit goneSig = 0;
/* The host holds the program's role while it closes the link, so that no program opens
 * in the middle. */
bit hostHoldsProgClaim = 0;
/* Not in the code: the host has taken the watch's wake-up and not yet closed the link. A
 * program that does not mark starts long after a claim goes and the host, woken by its
 * watch, has closed the link (microseconds, against a process start); after a program
 * killed with no host up, once a host has started (and closed the link). */
bit hostClosing = 0;
#define FOREIGN_STARTS (hostAlive && !goneSig && !hostClosing)
#else
#define FOREIGN_STARTS true
#endif

#define CAS(n0, s0, n1, s1, ok) \
  atomic { if :: (wnum == n0 && wst == s0) -> wnum = n1; wst = s1; ok = 1 :: else -> ok = 0 fi }

/* SetEvent(host event): store, then wake when a sleeper may be there. */
inline SetHostEvent() {
#ifdef M_SLEEPERS_FIRST
  /* The count read before the store: a waiter that counts itself between the two sleeps
   * on a 0 that the store then changes without a wake-up. */
  if
  :: hsl != 0 -> hsig = 1; hostAsleep = 0
  :: else -> hsig = 1
  fi
#else
  hsig = 1;
  if :: hsl != 0 -> hostAsleep = 0 :: else fi
#endif
}

inline SetProgramEvent() {
  atomic { psig = 1; wakeOnItsWay = 0 };
  if :: psl != 0 -> progAsleep = 0 :: else fi
}

/* WaitForSingleObject(hostEvent, 0) */
inline TakeHostEventNow(got) {
  atomic { if :: hsig == 1 -> hsig = 0; got = 1 :: else -> got = 0 fi }
}

/* The host's take of its event; hostLooking until it has looked at the word (and, on the
 * closed word, at the record). */
inline HostTakesWake(got) {
  atomic { if :: hsig == 1 -> hsig = 0; got = 1; hostLooking = 1 :: else -> got = 0 fi }
}

inline TakeProgramEventNow(got) {
  atomic { if :: psig == 1 -> psig = 0; got = 1 :: else -> got = 0 fi }
}

/* WaitForSingleObject(programEvent, slice): got 1, or 0 when the slice ended. A slice
 * ends only where its end can change what the program does (`sliceUseful`), or at any
 * time when accesses time out. */
inline ProgramWait(got, sliceUseful) {
  TakeProgramEventNow(got);
  if
  :: got == 0 ->
     psl++;
     do
     :: atomic { psig == 1 -> psig = 0; got = 1 }; break
     :: atomic { psig == 0 -> progAsleep = 1 };
        if
        :: progAsleep == 0 -> skip /* woken: look at the word again */
        :: atomic { (sliceUseful) -> progAsleep = 0 }; TakeProgramEventNow(got); break
        :: atomic { hostClaimed && !hostSeen -> hostSeen = 1 } /* a slice that sees the host */
        fi
     od;
     psl--
  :: else
  fi
}

#ifdef FINITE
#define EXPIRES true
#else
#define EXPIRES false
#endif

/* The program's words about its own last turn. */
byte tn = 0;       /* turn_.number */
bit stale = 0;     /* wakeMayBeStale_ */
bit hostSeen = 0;  /* hostSeenClaimed_ */
bit hostMarks = 0; /* hostMarks_ */
bit unsettled = 0; /* turnUnsettled_ */
byte myAcc = 0;

#define ANSWERED_NOW (wnum == tn && wst == ANS)
/* HostIsGone: a host seen claiming, or one that took the access, no longer claims. */
#define HOST_GONE (!hostClaimed && (hostSeen || (wnum == tn && wst == TAKEN)))
#define NEXT_TURN(t) ((t) % 7 + 1)

/* WaitOutTakenTurn: res 0 answered, 1 the word moved, 2 given up (host gone), 3 still
 * taken when the time-out ended. */
inline WaitOutTakenTurn(wn, res) {
  do
  :: ProgramWait(got, EXPIRES || !(wnum == wn && wst == TAKEN) || !hostClaimed);
     if
     :: got ->
        if
        :: (wnum == wn && wst == ANS) ->
           /* This wake-up may be one an earlier turn left, and this answer's then left
            * in its place. */
           stale = 1;
           res = 0;
           break
        :: else -> skip /* not this answer's: a wake-up an earlier turn left */
        fi
     :: else ->
        if
        :: !(wnum == wn && wst == TAKEN) -> res = 1; break
        :: atomic {
             /* One step here: the code gives the turn up right after a second without
              * a claim; a host that claims, hands the turn back and takes it again
              * within those microseconds would lose it (the residual, in the docs). */
             !hostClaimed ->
             CAS(wn, TAKEN, wn, WD, ok)
           };
           if :: ok -> res = 2 :: else -> res = 1 fi;
           break
        :: EXPIRES -> res = 3; break
        :: else -> skip
        fi
     fi
  od
}

/* SettlePredecessorsTurn: settled 0 while a host still serves the last turn. */
inline Settle(settled) {
  settled = 1;
  takeLeftOver = 1;
  do
  :: atomic { wn = wnum; ws = wst };
     if
     :: wn == 0 && ws == REQ -> break
     :: wn == 0 && ws == ANS ->
        /* Closed: taken first, so that a host woken meanwhile does not serve what this
         * program writes into the record as a request of a program that does not mark.
         * The program that closed left no wake-up of its own. */
        CAS(0, ANS, 0, WD, ok);
        if
        :: ok -> tn = 0; break
        :: else
        fi
     :: wn == 0 && ws == WD ->
        /* Opened by a program that was killed then: its wake-ups may be left. */
        tn = 0;
        stale = 1;
        takeLeftOver = 0;
        break
     :: wn == 0 && ws == TAKEN -> assert(false)
     :: wn != 0 ->
        tn = wn;
        if
        :: ws == REQ ->
           CAS(wn, REQ, wn, WD, ok);
           if
           :: ok -> TakeHostEventNow(got); break
           :: else
           fi
        :: ws == TAKEN ->
#ifdef M_GIVE_UP_TAKEN
           /* The fuzzer's fault: a turn still taken is given up by the next access. */
           res = 3;
           if :: true -> WaitOutTakenTurn(wn, res) :: true fi;
           if :: res == 1 -> skip :: else -> break fi
#else
           WaitOutTakenTurn(wn, res);
           if
           :: res == 1 -> skip
           :: res == 3 -> settled = 0; takeLeftOver = 0; break
           :: else -> break
           fi
#endif
        :: ws == ANS ->
           /* Its wake-up may be pending, on its way, or taken; and more than one may be
            * left: from here on only a marked answer is ours. */
           stale = 1;
           takeLeftOver = 0;
           break
        :: ws == WD -> break
        fi
     fi
  od;
  if :: takeLeftOver -> TakeProgramEventNow(got) :: else fi
}

/* IsOurAnswer, on a wake-up. */
#ifdef M_ANY_WAKE
#define OUR_ANSWER (true)
#else
/* A host seen marking its turns is answered by (n, Answered) only. */
#define OUR_ANSWER (wnum == tn && (wst == ANS || (wst == REQ && !stale && !hostMarks)))
#endif

/* The answer the program takes is its access's: served for it, by a host. */
inline TakeAnswer() {
  assert(recAns == myAcc)
}

/* The fast path (FASTPATH; src/port/WaitPolicy.cpp's watch, src/port/PortLink.cpp's and
 * src/host/PortHost.cpp's hand-overs). Each side's watch word (`hostWatch`, `progWatch`)
 * says "awake, and watching the turn word": a side that hands a turn over stores the turn
 * word, then (full fence) reads its peer's watch word, and sets the peer's event only when
 * that is 0. A watching side goes on when the turn word shows its turn, event or not; before
 * it sleeps it clears its watch word, then (full fence) looks at the turn word once more.
 * A program whose request's wake-up it skipped sets it before it sleeps itself while the
 * word is still that request: a host that said it watches may be gone, and the next one
 * may not watch. The two looks are the Dekker pair; what they rule out is asserted where
 * it would happen: a hand-over that skips the wake-up of a side committed to sleep, and a
 * side that commits to sleep with its turn on the word and its wake-up skipped. (The
 * slices of the program's wait would end such a sleep in the end: the assertions catch
 * it before.) A side that says nothing, or a host of before the fast path, is set every
 * wake-up, as without FASTPATH. A program that went on by the word waits before it closes
 * until its host has set or skipped that answer's wake-up (the host's hand-over word:
 * `wakeOnItsWay` here), and takes it. (The code also takes such a wake-up right after a
 * turn seen on the word while its watch word had not said so all along: a wake-up this
 * model's program ignores, as any left over.) */
#ifdef FASTPATH
bit hostWatch = 0;      /* the host's watch word (what a killed host said stays) */
bit progWatch = 0;
bit hostCommitted = 0;  /* not in the code: a watching host past its second look, to sleep */
bit progCommitted = 0;
bit owed = 0;           /* the program skipped its request's wake-up (PortLink's) */
bit viaWord = 0;        /* the program took an answer on the word, its wake-up maybe to come */
bit answerSkipped = 0;  /* not in the code: the answer to the program's turn was not woken */
bit hostJoins = 0;      /* the host writes its hand-over word (a live host that watches) */

/* The program's hand-over of its request. */
inline FpRequest() {
#ifdef M_FP_READ_FIRST
  /* The host's word read before the request's store: the fence left out. */
  owed = hostWatch;
  atomic { wnum = tn; wst = REQ; answerSkipped = 0; assert(!(owed && hostCommitted)) };
#else
  atomic { wnum = tn; wst = REQ; answerSkipped = 0; owed = 0 };
  atomic { owed = hostWatch; assert(!(owed && hostCommitted)) };
#endif
  if :: !owed -> SetHostEvent() :: else fi
}

/* The host's hand-over of its answer (`marked`: a turn the word holds). */
inline FpAnswer(watches) {
  if
  :: atomic {
       watches && marked && progWatch -> assert(!progCommitted);
       /* Unless the program has gone on to its next request already. */
       answerSkipped = (wnum == takenNum && wst == ANS);
       wakeOnItsWay = 0
     }
  :: else -> SetProgramEvent()
  fi
}

/* The program's spin: `seen` 1 when the word shows its turn answered; otherwise it is to
 * sleep (progCommitted), its watch word cleared and its request's wake-up set. */
inline FpProgramWatches(seen) {
  seen = 0;
  progWatch = 1;
  if
  :: ANSWERED_NOW -> seen = 1
  :: true -> /* the spin ends */
#ifdef M_FP_LOOK_FIRST
     /* The second look before the word says so: the fence left out. */
     if :: ANSWERED_NOW -> seen = 1 :: else fi;
     progWatch = 0;
#else
     progWatch = 0;
     if :: ANSWERED_NOW -> seen = 1 :: else fi;
#endif
     if
     :: !seen ->
        if
#ifndef M_FP_NO_LATE_SET
        :: atomic { owed && wnum == tn && wst == REQ } -> SetHostEvent()
#endif
        :: else
        fi;
        owed = 0;
        atomic { assert(!(answerSkipped && ANSWERED_NOW)); progCommitted = 1 }
     :: else
     fi
  fi
}

/* The host's spin: `got` 1 when the word shows a request, or a wake-up was taken; 0 when
 * it is to sleep (hostCommitted), its watch word cleared. */
inline FpHostWatches(got) {
  hostWatch = 1;
  if
  :: atomic { wnum != 0 && wst == REQ -> got = 1; hostLooking = 1 }
  :: HostTakesWake(got)
  :: true
  fi;
  if
  :: got == 0 ->
     hostWatch = 0;
#ifndef M_FP_NO_SECOND_LOOK
     atomic { if :: wnum != 0 && wst == REQ -> got = 1; hostLooking = 1 :: else fi };
#endif
     if
     :: got == 0 -> atomic { assert(!(owed && wnum == tn && wst == REQ)); hostCommitted = 1 }
     :: else
     fi
  :: else
  fi
}
#endif

active proctype Program() {
  byte gen = 0;
  byte n;
  byte wn, ws, res;
  bit got, ok, settled, takeLeftOver;
#ifdef FASTPATH
  /* PortLink's earlierWakesTaken_: the last access ended with its own wake-up taken, and
   * every one before it. */
  bit ownTaken, earlierTaken;
#endif
  do
#ifdef FOREIGN_PROGRAM
  :: gen == NPROG - 1 ->
     /* A program that does not mark: the record, the wake-up, and any wake-up that
      * comes is its answer. It claims nothing and is not killed. */
     gen++;
     n = 0;
     do
     :: n < NACC ->
        n++;
        acc++;
        myAcc = acc;
        atomic { !hostLooking && !wakeOnItsWay && (n > 1 || FOREIGN_STARTS) ->
          recAcc = myAcc; recValid = 1 };
        SetHostEvent();
#ifdef PROGRAM_KILLS
        /* However the program before it ended, its wait ends only with its own answer. */
        ProgramWait(got, false);
        assert(recAns == myAcc)
#else
        /* Its wait ends only with a wake-up: unless the program before it closed with an
         * access in flight, whose answer it may take, and whose word makes the host skip
         * one of its requests (a time-out of its own then). */
        ProgramWait(got, closedInFlight);
        assert(!got || recAns == myAcc || closedInFlight)
#endif
     :: else -> break
     od
  :: gen < NPROG - 1 ->
#else
  :: gen < NPROG ->
#endif
     gen++;
#ifdef PROGRAM_KILLS
     /* A claim held by the host closing the link is tried again until it can be had.
      * Not in the code: while its host is still to send the wake-up of an answer it has
      * marked, and then to close the link after a killed predecessor, a program does not
      * open (the residual, in the docs: the predecessor took that answer from the word,
      * gave up its wake-up after kAnswerWakeGraceMs, and made its next request). */
     atomic { !progClaimed && !(wakeOnItsWay && (goneSig || hostClosing)) -> progClaimed = 1 };
#else
     progClaimed = 1;
#endif
     {
       stale = 0;
       unsettled = 0;
       tn = 0;
#ifdef FASTPATH
       viaWord = 0;
       ownTaken = 0;
#endif
       hostSeen = hostClaimed;
       hostMarks = 0;
       Settle(settled);
       unsettled = !settled;
       n = 0;
       do
       :: n < NACC ->
          n++;
          if
          :: unsettled ->
             Settle(settled);
             if :: settled -> unsettled = 0 :: else -> goto accessEnded fi
          :: else
          fi;
#ifdef FASTPATH
          earlierTaken = ownTaken && !stale;
          ownTaken = 0;
#endif
          /* TakeTurn: the record, then the word, then the wake-up. */
          acc++;
          myAcc = acc;
          atomic { recAcc = myAcc; recValid = 1; waiting = 1 };
          tn = NEXT_TURN(tn);
#ifdef M_SET_FIRST
          SetHostEvent();
          atomic { wnum = tn; wst = REQ };
#elif defined(FASTPATH)
          FpRequest();
#else
          atomic { wnum = tn; wst = REQ };
          SetHostEvent();
#endif
          do
          ::
#ifdef FASTPATH
             FpProgramWatches(got);
             /* Its wake-up may still come, or have been skipped: the close waits until
              * the host has decided. */
             if
             :: got ->
                hostMarks = 1;
                viaWord = 1;
                TakeAnswer();
#ifdef M_FP_TAKEN_AFTER_WORD
                /* As if its wake-up had been taken too. */
                ownTaken = 1;
#endif
                break
             :: else
             fi;
#endif
             ProgramWait(got, EXPIRES || ANSWERED_NOW && !wakeOnItsWay || HOST_GONE);
#ifdef FASTPATH
             progCommitted = 0;
#endif
             if
             :: got ->
                if
                :: OUR_ANSWER ->
                   hostMarks = hostMarks || wst == ANS;
                   TakeAnswer();
#ifdef FASTPATH
                   /* The wake-up taken may have been the answer before's, set late by a
                    * host that looked at the watch word once this access slept: this
                    * answer's own is then still to come, and is taken with it. Not after
                    * an access that took its own, with none before it left: a host sets
                    * at most one per answer. */
#ifndef M_FP_NO_WOKEN_SETTLE
                   if
                   :: hostJoins && !earlierTaken -> (!wakeOnItsWay); TakeProgramEventNow(got)
                   :: else
                   fi;
#endif
                   /* Else it would pass for a second answer of this access. */
                   atomic { assert(!(hostJoins && wakeOnItsWay)) };
                   ownTaken = 1;
#endif
                   break
                :: else -> skip /* a wake-up an earlier turn left */
                fi
             :: else ->
                if
                :: ANSWERED_NOW ->
                   /* Its wake-up follows at once unless its host died between: taken, so
                    * that it is not left to the next program. */
                   ProgramWait(got, !wakeOnItsWay);
                   if :: !got -> stale = 1 :: else fi;
                   TakeAnswer();
                   break
                :: EXPIRES -> unsettled = 1; break  /* time-out */
                :: HOST_GONE -> unsettled = 1; break  /* the host stopped */
                :: else -> skip
                fi
             fi
          od;
          waiting = 0;
accessEnded:
          skip
       :: n == NACC -> break
       :: n < NACC && n > 0 -> break /* closes early */
       od;
       /* ReleaseTurn: an access of ours that no host took is withdrawn. With a host that
        * marks and no access in flight, the record gets the closed mark and the word the
        * closed value: a program that does not mark is then served from its first
        * request, and a wake-up left over is not served. A turn still taken keeps its
        * number, so that the next program goes on counting from it. */
#ifdef FASTPATH
       /* An answer taken on the word: the host's wake-up for it, if it sets one, comes
        * before its word says it is no longer serving; taken, so that it is not left to
        * the next program. */
       if :: viaWord -> (!wakeOnItsWay); TakeProgramEventNow(got) :: else fi;
#endif
       atomic { wn = wnum; ws = wst };
       ok = 1;
       if
       :: wn != 0 && ws == REQ ->
          CAS(wn, REQ, wn, WD, ok);
          if :: ok -> TakeHostEventNow(got); ws = WD :: else fi
       :: else
       fi;
       if
       :: ok && wn == 0 && ws == REQ -> skip
       :: ok && wn != 0 && ws == TAKEN -> closedInFlight = 1
#ifdef M_RESET_WORD
       /* The word back to unmarked: a wake-up left over is then served as an unmarked
        * program's request. */
       :: ok && wn != 0 && ws != TAKEN -> atomic { wnum = 0; wst = 0 }
#elif defined(M_NO_CLOSED_WORD)
       /* The word left answered: the host skips the next wake-up of a program that does
        * not mark, whose first access is then lost. */
       :: ok && wn != 0 && ws == WD && (hostMarks || stale || unsettled) -> CAS(wn, WD, wn, ANS, ok)
#else
       :: ok && (wn == 0 && ws != REQ || wn != 0 && ws != TAKEN && (hostMarks || ws == ANS)) ->
          /* Nothing in flight. A wake-up of ours may still come when this program's
           * wake-ups may have been taken one behind: taken before the word is closed, so
           * that a program killed meanwhile leaves a word that says so. */
          if :: stale || unsettled -> ProgramWait(got, !wakeOnItsWay) :: else fi;
#ifndef M_NO_CLOSED_MARK
          recValid = 0;
#endif
          CAS(wn, ws, 0, ANS, ok);
          /* A wake-up of the host still there is one left over. */
          TakeHostEventNow(got)
       /* A host not seen marking: a wake-up that may be left over is told by an answered
        * word, and the next program takes only marked answers. */
       :: ok && wn != 0 && ws == WD && !hostMarks && (stale || unsettled) ->
          CAS(wn, WD, wn, ANS, ok);
          closedInFlight = 1
#endif
       :: else -> closedInFlight = !ok
       fi;
#ifdef FASTPATH
       progWatch = 0;
#endif
       skip
     } unless { pkill };
     atomic {
       progAsleep = 0; progClaimed = 0; pkill = 0; waiting = 0;
#ifdef PROGRAM_KILLS
       /* The claim goes, however the program ended: the host's watch wakes it. */
       if :: hostWatches -> goneSig = 1; hostAsleep = 0 :: else fi
#endif
     }
  :: else -> break
  od
}

#define KIND_MARKING 0
#define KIND_FOREIGN 1

#ifdef PROGRAM_KILLS
/* CloseAfterProgram: with no program claiming and a marked word, the link goes back to
 * what a program closing in order leaves: the record's closed mark, the closed word, and
 * neither event signalled (a program killed in its close leaves the word closed and a
 * wake-up still there). Once done, nothing is left to do until the host is woken again. */
inline CloseAfterProgram(wn, ws, ok, got) {
  atomic { wn = wnum; ws = wst };
  if
  :: (wn == 0 && ws == REQ) || ws == TAKEN || (wn == 0 && ws == ANS && closedAfter) -> skip
  :: else ->
#ifdef M_CLOSE_UNCLAIMED
     /* Closed without holding the program's role: a program that opens meanwhile has its
      * wake-up taken. */
     atomic { ok = !progClaimed };
#else
     atomic {
       if
       :: !progClaimed -> progClaimed = 1; hostHoldsProgClaim = 1; ok = 1
       :: else -> ok = 0
       fi
     };
#endif
     if
     :: ok ->
        recValid = 0;
        CAS(wn, ws, 0, ANS, ok);
        TakeHostEventNow(got);
#ifndef M_LEAVE_ANSWER_WAKE
        /* An answer's wake-up that the program did not live to take. */
        TakeProgramEventNow(got);
#endif
        atomic { if :: hostHoldsProgClaim -> progClaimed = 0; hostHoldsProgClaim = 0 :: else fi };
        closedAfter = 1
     :: else
     fi
  fi;
  hostClosing = 0
}
#endif

active proctype Host() {
  byte gen = 0;
  byte kind, a, wn, ws, takenNum;
  bit marked, due, got, stopped, ok, lookFirst, gone, closedAfter, watches;
  do
  :: gen < NHOST ->
     gen++;
     kind = KIND_MARKING;
     lookFirst = 0;
#ifdef FOREIGN
     kind = KIND_FOREIGN;
#endif
#ifdef FASTPATH
     watches = kind == KIND_MARKING;
#ifdef FASTPATH_OLD_HOST
     watches = watches && gen == 1;
#endif
#endif
     due = 0;
     atomic {
       hostAlive = 1;
       stopSig = 0;
       ssl = 0;
       if :: kind == KIND_MARKING -> hostClaimed = 1 :: else fi;
#ifdef PROGRAM_KILLS
       /* The watch starts with a look: a program may have gone before this host came. A
        * word closed then is taken as it stands: a program that does not mark may have
        * written its request already. */
       if
       :: kind == KIND_MARKING ->
          hostWatches = 1; goneSig = !progClaimed; closedAfter = (wnum == 0 && wst == ANS)
       :: else
       fi
#endif
     }
     {
#ifdef FASTPATH
       /* Attach: a word a killed host left saying it watches is this host's now. */
       if :: watches -> hostWatch = 0 :: else fi;
       hostJoins = watches;
#endif
       /* The constructor: a turn left taken was a killed host's, and this one serves it;
        * a turn requested may have had its wake-up taken by a killed host. */
       if
       :: kind == KIND_MARKING ->
          atomic { wn = wnum; ws = wst };
          if
          :: wn != 0 && ws == TAKEN ->
             CAS(wn, TAKEN, wn, REQ, ok);
             if :: ok -> atomic { lookFirst = 1; hostLooking = 1 } :: else fi
#ifndef M_NO_START_WAKE
          /* Its wake-up may have died with a killed host. The first wait looks at the word
           * before it sleeps, instead of a wake-up of its own: one set after the program's
           * close would be left over. */
          :: wn != 0 && ws == REQ -> atomic { lookFirst = 1; hostLooking = 1 }
#endif
          :: else
          fi
       :: else
       fi;
       do
       :: /* WaitForAccess: the host event first, then the stop. */
          got = 0;
          stopped = 0;
          gone = 0;
          if
          :: lookFirst -> lookFirst = 0; got = 1
          :: else -> HostTakesWake(got)
          fi;
#ifdef FASTPATH
          if :: got == 0 && watches -> FpHostWatches(got) :: else fi;
#endif
          if
          :: got == 0 && stopSig -> stopped = 1
#ifdef PROGRAM_KILLS
          /* The watch's event, after the host event and the stop. */
          :: atomic { got == 0 && !stopSig && goneSig -> goneSig = 0; hostClosing = 1; gone = 1 }
          :: got == 0 && !stopSig && !goneSig ->
#else
          :: got == 0 && !stopSig ->
#endif
             hsl++;
             ssl++;
             do
             :: atomic { hsig == 1 -> hsig = 0; got = 1; hostLooking = 1 }; break
             :: atomic { hsig == 0 && stopSig -> stopped = 1 }; break
#ifdef PROGRAM_KILLS
             :: atomic { hsig == 0 && !stopSig && goneSig -> goneSig = 0; hostClosing = 1; gone = 1 };
                break
             :: atomic { hsig == 0 && !stopSig && !goneSig -> hostAsleep = 1 };
#else
             :: atomic { hsig == 0 && !stopSig -> hostAsleep = 1 };
#endif
end_idle:       (hostAsleep == 0)
             od;
             hsl--;
             ssl--
          :: else
          fi;
#ifdef FASTPATH
          hostCommitted = 0;
#endif
          if
          :: stopped -> break
          :: else
          fi;
#ifdef PROGRAM_KILLS
          if
          :: gone ->
#ifndef M_KEEP_LINK
             CloseAfterProgram(wn, ws, ok, got);
#else
             hostClosing = 0;
#endif
             goto skipWake
          :: else
          fi;
#endif
          /* TakeTurn: the word, not the wake-up, says whether there is an access. */
          marked = 0;
#ifdef PROGRAM_KILLS
          closedAfter = 0;
#endif
          if
          :: kind == KIND_FOREIGN -> skip
          :: else ->
             do
             :: atomic { wn = wnum; ws = wst; if :: !(wn == 0 && ws == ANS) -> hostLooking = 0 :: else fi };
                if
                :: wn == 0 && ws == REQ -> break
                :: wn == 0 && ws == ANS ->
                   /* Closed: a request of a program that does not mark has rewritten the
                    * record's closed mark; a wake-up left over finds it still there. */
                   if
                   :: atomic { recValid -> hostLooking = 0 };
                      CAS(0, ANS, 0, REQ, ok);
                      if :: ok -> break :: else -> goto skipWake fi
                   :: atomic { !recValid -> hostLooking = 0 }; goto skipWake
                   fi
                :: wn == 0 && ws == WD && progClaimed -> goto skipWake
#if defined(PROGRAM_KILLS) && !defined(M_KEEP_LINK)
                /* The program that opened is gone: the link is closed after it, as its
                 * watch would. */
                :: wn == 0 && ws == WD && !progClaimed ->
                   hostClosing = 1; CloseAfterProgram(wn, ws, ok, got); goto skipWake
#else
                :: wn == 0 && ws == WD && !progClaimed -> CAS(0, WD, 0, REQ, ok); goto skipWake
#endif
                :: wn == 0 && ws == TAKEN -> assert(false)
                :: wn != 0 && ws == REQ ->
                   CAS(wn, REQ, wn, TAKEN, ok);
#ifdef M_LOOK_AGAIN
                   /* A failed take looks again, and may take a later turn on this
                    * wake-up, whose own wake-up is then left over. */
                   if :: ok -> marked = 1; takenNum = wn; break :: else fi
#else
                   /* Withdrawn, or withdrawn and followed by the next turn, whose own
                    * wake-up is still to come. */
                   if :: ok -> marked = 1; takenNum = wn; break :: else -> goto skipWake fi
#endif
                :: wn != 0 && ws != REQ && progClaimed -> goto skipWake
#ifdef M_SERVE_UNCLAIMED
                /* With no program claiming, a wake-up on a marked word is served as a
                 * request of a program that does not mark: but it may be a wake-up left
                 * over, and the record's last access is then served twice. */
                :: wn != 0 && ws == WD && !progClaimed -> CAS(wn, WD, 0, 0, ok); goto skipWake
                :: wn != 0 && ws != REQ && ws != WD && !progClaimed ->
                   CAS(wn, ws, 0, 0, ok);
                   if :: ok -> break :: else fi
#elif defined(PROGRAM_KILLS) && !defined(M_KEEP_LINK)
                /* No program claims, and the one that marked left its word: the link is
                 * closed after it, as its watch would; this wake-up may be one left over. */
                :: wn != 0 && ws != REQ && !progClaimed ->
                   hostClosing = 1; CloseAfterProgram(wn, ws, ok, got); goto skipWake
#else
                /* No program claims, and the one that marked left its word: the word goes
                 * back to unmarked for a program that does not mark, whose next request
                 * is served; this wake-up may be one left over, and is not. */
                :: wn != 0 && ws != REQ && !progClaimed -> CAS(wn, ws, 0, 0, ok); goto skipWake
#endif
                fi
             od
          fi;
          /* Served: the access the record holds. */
          atomic { a = recAcc; hostLooking = 0 };
          due = 1;
          if
          :: kind == KIND_MARKING -> skip
          :: atomic { kind == KIND_MARKING && !hostEnded -> hostEnded = 1 };
             break /* closes, the access unanswered */
          :: else
          fi;
          /* Answer */
          recAns = a;
          if
          :: marked ->
#ifdef M_ANSWER_ALWAYS
             atomic { wnum = takenNum; wst = ANS; wakeOnItsWay = 1 }
#else
             atomic { CAS(takenNum, TAKEN, takenNum, ANS, ok); if :: ok -> wakeOnItsWay = 1 :: else fi };
             if :: !ok -> due = 0; goto skipWake :: else fi
#endif
          :: else
          fi;
          due = 0;
          /* Served: answered. A host that closes before it answers hands the access on,
           * and has not served it. */
          served[a]++;
          assert(served[a] == 1 || lostWithHost[a] || UNANSWERABLE);
#ifdef FASTPATH
          FpAnswer(watches);
#else
          SetProgramEvent();
#endif
skipWake:
          skip
       od;
       /* The destructor: an access taken and not answered goes to the next host. */
       if
       :: due && marked ->
          CAS(takenNum, TAKEN, takenNum, REQ, ok);
          SetHostEvent()
       :: due && !marked -> SetHostEvent()
       :: else
       fi;
#ifdef FASTPATH
       if :: watches -> hostWatch = 0 :: else fi;
#endif
       skip
     } unless { hkill };
     atomic {
       if :: hkill && due -> lostWithHost[a] = 1 :: else fi;
       wakeOnItsWay = 0;
       hostLooking = 0;
       hostAsleep = 0;
#ifdef PROGRAM_KILLS
       hostWatches = 0;
       goneSig = 0;
       hostClosing = 0;
       if :: hostHoldsProgClaim -> progClaimed = 0; hostHoldsProgClaim = 0 :: else fi;
#endif
#ifdef FASTPATH
       hostCommitted = 0;
#endif
       hostClaimed = 0;
       hostAlive = 0;
       hkill = 0
     }
  :: else -> break
  od
}

/* Kills and stops, at any moment: the program once, the first host once (killed or
 * stopped), so that the last host serves on. */
active proctype Chaos() {
  bit programKilled = 0;
#if defined(FOREIGN) || !defined(PROGRAM_KILLS)
  /* A killed program leaves a host that does not mark an answer nobody can tell apart
   * from the next program's (docs/linux-objects.md, "The turn word"). With a host that
   * marks, the host closes the link after it (PROGRAM_KILLS); the other runs leave kills
   * out. */
  programKilled = 1;
#endif
  do
#ifdef PROGRAM_KILLS
  :: !programKilled && progClaimed && !hostHoldsProgClaim -> programKilled = 1; pkill = 1
#else
  :: !programKilled && progClaimed -> programKilled = 1; pkill = 1
#endif
#if !defined(FOREIGN) && !defined(FOREIGN_PROGRAM)
  /* (A host killed with the wake-up of a program that does not mark taken, or a host
   * that does not mark killed so, leaves the access to no one: the next host cannot know
   * of it. Not checked.) */
  :: atomic { !hostEnded && hostAlive -> hostEnded = 1 }; hkill = 1
#endif
  :: atomic { !hostEnded && hostAlive -> hostEnded = 1 };
     /* RequestStop: the stop's own event, never the host event. */
#ifdef M_STOP_TAKES_WAKE
     atomic { if :: hsig == 1 -> hsig = 0 :: else fi; stopSig = 1 };
#else
     stopSig = 1;
#endif
     if :: ssl != 0 -> hostAsleep = 0 :: else fi
  :: programKilled && hostEnded -> break
  :: timeout -> break
  od
}

/* Every access's wait ends: answered, or the host found gone (or, with FINITE, timed
 * out). Checked with LTL and weak fairness (`pan -a -f`), apart from the assertions and
 * end states of the other runs, which a never claim would turn off. */
#ifdef LTL
ltl accessesEnd { [] (waiting -> <> !waiting) }
#endif
